#include "platform/component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <typeindex>

namespace lum::platform {

// ---- TObject ----------------------------------------------------------------------

const char* TObject::ClassName() const {
  // One demangled name per dynamic type, kept for the life of the process.
  static std::mutex mutex;
  static std::unordered_map<std::type_index, std::string> names;
  const std::type_info& type = typeid(*this);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = names.find(type);
  if (it != names.end()) return it->second.c_str();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop template arguments and namespaces: "lum::report::TFoo<int>" -> "TFoo".
  if (size_t lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (size_t colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return names.emplace(type, std::move(name)).first->second.c_str();
}

// ---- TPersistent --------------------------------------------------------------------

void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  throw EConvertAssign("Cannot assign a %s to a %s", source ? source->ClassName() : "nil",
                       ClassName());
}

// ---- TComponent ---------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

void TComponent::NotifySubscribers() {
  // Tell every subscriber; each forgets us, and we forget each of them, even
  // when an override of Notification does not call the base.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->ForgetFreeNotify(this);
    other->Notification(this, opRemove);
  }
}

void TComponent::BeforeDestruction() {
  Destroying();
  NotifySubscribers();
  if (FOwner) {
    // While the owner itself is being released, siblings hear of the removal
    // only when someone subscribed to it, as the classic library does: telling
    // every sibling about every other would make releasing a tree quadratic.
    if (FOwner->IsDestroying() && !(FComponentState & csFreeNotification))
      FOwner->Remove(this);
    else
      FOwner->RemoveComponent(this);
  }
}

void TComponent::Free(TComponent* c) {
  if (!c) return;
  c->BeforeDestruction();
  delete c;
}

TComponent::~TComponent() {
  // Normally BeforeDestruction has run (Free, DestroyComponents); after a plain
  // delete the same steps run here, with this object already reduced to a
  // TComponent for the receivers of the notifications.
  Destroying();
  try {
    NotifySubscribers();
  } catch (...) {
    // A destructor cannot report failures: the subscribers not told yet
    // forget this component without hearing of it, so no list keeps it.
    for (TComponent* other : FFreeNotifies) other->ForgetFreeNotify(this);
    FFreeNotifies.clear();
  }
  try {
    DestroyComponents();
  } catch (...) {
  }
  if (FOwner) {
    try {
      FOwner->RemoveComponent(this);
    } catch (...) {
      FOwner->Remove(this);
    }
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (%d)", index);
  return FComponents[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = FNameIndex.find(name);
  return it == FNameIndex.end() ? nullptr : it->second;
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName,
                                const std::string& newName) const {
  if (component && !newName.empty() && !SameText(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other && other != component)
      throw EComponentError("A component named %s already exists", newName);
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("Component name \"%s\" is not valid", name);
  if (FOwner) {
    FOwner->ValidateRename(this, FName, name);
    if (!FName.empty()) FOwner->FNameIndex.erase(FName);
    if (!name.empty()) FOwner->FNameIndex[name] = this;
  }
  FName = name;
}

void TComponent::SetDesigning(bool value, bool recursive) {
  SetComponentStateFlag(csDesigning, value);
  if (recursive)
    for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

void TComponent::Destroying() {
  if (FComponentState & csDestroying) return;
  FComponentState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::Insert(TComponent* c) {
  FComponents.push_back(c);
  if (!c->FName.empty()) FNameIndex[c->FName] = c;
  c->FOwner = this;
}

void TComponent::Remove(TComponent* c) {
  // Searched from the end: releasing a tree removes the last component first.
  auto it = std::find(FComponents.rbegin(), FComponents.rend(), c);
  if (it != FComponents.rend()) FComponents.erase(std::next(it).base());
  if (!c->FName.empty()) {
    auto n = FNameIndex.find(c->FName);
    if (n != FNameIndex.end() && n->second == c) FNameIndex.erase(n);
  }
  c->FOwner = nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->FOwner == this) return;
  ValidateRename(c, "", c->FName);
  if (c->FOwner) c->FOwner->RemoveComponent(c);
  Insert(c);
  if (IsDesigning()) c->SetDesigning(true, true);
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  if (!c || c->FOwner != this) return;
  Notification(c, opRemove);
  Remove(c);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    try {
      c->BeforeDestruction();
    } catch (...) {
      if (c->FOwner == this) Remove(c);
      delete c;
      throw;
    }
    if (c->FOwner == this) Remove(c);
    delete c;
  }
}

bool TComponent::ForgetFreeNotify(TComponent* c) {
  // Searched from the end: the latest subscription is usually the first to
  // go (a short-lived component beside many long-lived ones).
  auto it = std::find(FFreeNotifies.rbegin(), FFreeNotifies.rend(), c);
  if (it == FFreeNotifies.rend()) return false;
  FFreeNotifies.erase(std::next(it).base());
  return true;
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  // Both lists hold the pair, so the shorter one answers whether it is there
  // already: a parent with thousands of children subscribing one by one
  // would otherwise search its whole list for every new child.
  const bool mine = FFreeNotifies.size() <= c->FFreeNotifies.size();
  const std::vector<TComponent*>& list = mine ? FFreeNotifies : c->FFreeNotifies;
  TComponent* const other = mine ? c : this;
  if (std::find(list.rbegin(), list.rend(), other) == list.rend()) {
    FFreeNotifies.push_back(c);
    c->FFreeNotifies.push_back(this);
    c->FComponentState |= csFreeNotification;
  }
  FComponentState |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  // The pair is in both lists or in neither, so the shorter list tells: a
  // removal that was done already (a component's release asks twice) then
  // costs nothing, however many subscribers the other side has.
  TComponent* shorter = this;
  TComponent* longer = c;
  if (longer->FFreeNotifies.size() < shorter->FFreeNotifies.size()) std::swap(shorter, longer);
  if (shorter->ForgetFreeNotify(longer)) longer->ForgetFreeNotify(shorter);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation != opRemove || !component) return;
  RemoveFreeNotification(component);
  // An owner that is being released keeps the removal to itself: its owned
  // components are released with it, and those that subscribed have been told
  // directly. Passing it on would make releasing a tree quadratic in the
  // number of components of each owner.
  if (IsDestroying()) return;
  // Pass removals on to the owned components (a safety net for references
  // that did not subscribe); the list may change under us. Insertions are not
  // passed on: that would make filling one owner with n components quadratic.
  for (size_t i = FComponents.size(); i > 0;) {
    --i;
    if (i >= FComponents.size()) {
      i = FComponents.size();
      continue;
    }
    FComponents[i]->Notification(component, operation);
  }
}

// ---- Collections --------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) {
  SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  int current = Index();
  if (current < 0 || index == current) return;
  auto& items = FCollection->FItems;
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EListError("List index out of bounds (%d)", index);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection && FCollection->FUpdateCount == 0 && !FCollection->FDestroying)
    FCollection->Update(allItems ? nullptr : this);
}

TCollection::TCollection(TItemFactory factory) : FFactory(std::move(factory)) {}

TCollection::~TCollection() {
  FDestroying = true;
  while (!FItems.empty()) delete FItems.back();
}

void TCollection::InsertItem(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  item->FID = FNextID++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it != FItems.end()) FItems.erase(it);
  item->FCollection = nullptr;
  Changed();
}

TCollectionItem* TCollection::Add() {
  if (!FFactory) throw EInvalidOperation("Collection has no item class");
  TCollectionItem* item = FFactory(this);
  if (item && item->FCollection != this) item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (%d)", index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  delete Items(index);
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", index);
  return FItems[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == id) return item;
  return nullptr;
}

void TCollection::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0 && !FDestroying) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
    for (TCollectionItem* item : other->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace lum::platform

// The object model's base classes.
//  - TObject: virtual ClassName() (demangled unqualified C++ type name unless a
//    class overrides it).
//  - TPersistent: Assign(source) -> source->AssignTo(this) -> EConvertAssign
//    (an EConvertError) "Cannot assign a %s to a %s" (source class, then target
//    class; "nil" for a null source).
//  - TComponent: an owner deletes its owned components in its destructor (last
//    created first). Names are empty or valid identifiers, unique in the owner
//    ignoring ASCII case (EComponentError "Component name \"%s\" is not
//    valid" / "A component named %s already exists").
//    Release notification: FreeNotification(c) subscribes both ways; when either
//    side is destroyed the other gets Notification(it, opRemove) and both lists
//    forget each other, so no side keeps a dangling pointer. An owner also
//    receives Notification(child, opInsert/opRemove) when a component joins or
//    leaves it, and passes removals (not insertions) on to its owned components.
//    Destruction order: mark csDestroying (and owned components), notify
//    subscribers, leave the owner (both while the object is whole when released
//    through Free or by its owner), destroy owned components.
//  - TCollection / TCollectionItem: the collection owns its items; an item
//    deleted directly removes itself. Item IDs come from a counter that is never
//    reused. Items(i) raises EListError "List index out of bounds (%d)".
//    TTypedCollection<Item> gives typed Add/Items/Insert/FindItemID.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/exceptions.h"
#include "platform/strutils.h"

namespace lum::platform {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const;
};

class TPersistent : public TObject {
 public:
  virtual void Assign(const TPersistent* source);

 protected:
  // Copies this object into dest; the base raises the "cannot assign" error.
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
  friend class TCollection;
};

enum TOperation { opInsert, opRemove };

// Component state flags (bit set).
using TComponentState = uint32_t;
enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csFreeNotification = 1u << 5,  // someone subscribed to this component's release
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;  // EListError when out of range
  // Case-insensitive; an empty name finds nothing.
  TComponent* FindComponent(std::string_view name) const;
  // Index in the owner's list, -1 without owner.
  int ComponentIndex() const;

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name);
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t tag) { FTag = tag; }

  TComponentState ComponentState() const { return FComponentState; }
  bool IsDesigning() const { return FComponentState & csDesigning; }
  bool IsLoading() const { return FComponentState & csLoading; }
  bool IsDestroying() const { return FComponentState & csDestroying; }
  // Sets or clears csDesigning here and, when recursive, on owned components.
  void SetDesigning(bool value, bool recursive = true);
  // csLoading is set by readers around reading; Loaded() clears it.
  void BeginLoading() { FComponentState |= csLoading; }
  virtual void Loaded() { FComponentState &= ~csLoading; }

  // Moves ownership: InsertComponent makes this the owner of c (removing it
  // from a previous owner), RemoveComponent gives c up without deleting it.
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Deletes every owned component now (last first), each through BeforeDestruction.
  void DestroyComponents();

  // Marks the component destroyed, notifies subscribers and leaves the owner
  // while the object is still whole, so that receivers can still look at its
  // dynamic type. Free() runs it and deletes; a plain delete runs the same
  // steps from ~TComponent, where receivers see only a TComponent (compare
  // pointers there, do not dynamic_cast).
  void BeforeDestruction();
  static void Free(TComponent* c);

  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);

 protected:
  // Marks this component and its owned components as being destroyed.
  // Derived destructors call it first so that their own teardown sees the state.
  void Destroying();
  virtual void Notification(TComponent* component, TOperation operation);
  // Raises when newName clashes with another component of this owner.
  virtual void ValidateRename(TComponent* component, const std::string& curName,
                              const std::string& newName) const;
  void SetComponentStateFlag(TComponentStateFlag flag, bool on) {
    if (on)
      FComponentState |= flag;
    else
      FComponentState &= ~static_cast<uint32_t>(flag);
  }

  TComponentState FComponentState = 0;

 private:
  void Insert(TComponent* c);
  void Remove(TComponent* c);
  bool ForgetFreeNotify(TComponent* c);  // whether c was listed
  void NotifySubscribers();

  TComponent* FOwner = nullptr;
  std::string FName;
  int64_t FTag = 0;
  std::vector<TComponent*> FComponents;  // owned
  std::unordered_map<std::string, TComponent*, TextHash, TextEqual> FNameIndex;
  std::vector<TComponent*> FFreeNotifies;  // not owned, kept in both directions
};

// ---- Collections ------------------------------------------------------------------

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  // Joins the collection (when not null) at its end.
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;  // leaves the collection
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection (it gets a new ID there) or out of any.
  void SetCollection(TCollection* collection);
  int ID() const { return FID; }
  int Index() const;  // -1 without collection
  void SetIndex(int index);
  virtual std::string DisplayName() const { return ClassName(); }

 protected:
  // Tells the collection (Update(this), or Update(nullptr) for allItems).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection : public TPersistent {
 public:
  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;
  // The factory creates one item joined to the given collection (classic: the item class).
  explicit TCollection(TItemFactory factory);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TCollectionItem* Add();
  TCollectionItem* Insert(int index);  // 0..Count
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* FindItemID(int id) const;  // nullptr when absent
  int NextID() const { return FNextID; }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Replaces the items by copies of the source collection's (item Assign).
  void Assign(const TPersistent* source) override;
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  // Called after a change when no update is pending; item == nullptr means all items.
  virtual void Update(TCollectionItem* item) { (void)item; }
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  TItemFactory FFactory;
  std::vector<TCollectionItem*> FItems;  // owned
  int FNextID = 0;
  int FUpdateCount = 0;
  bool FDestroying = false;
};

// A collection remembering the persistent object that owns it.
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection(TPersistent* owner, TItemFactory factory)
      : TCollection(std::move(factory)), FOwner(owner) {}
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};

// Typed access for a collection of `Item` (which must have a constructor taking
// TCollection*). Base may be TCollection or TOwnedCollection (then pass the owner).
template <typename Item, typename Base = TCollection>
class TTypedCollection : public Base {
 public:
  template <typename... Args>
  explicit TTypedCollection(Args&&... args)
      : Base(std::forward<Args>(args)...,
             [](TCollection* c) -> TCollectionItem* { return new Item(c); }) {}
  Item* Add() { return static_cast<Item*>(Base::Add()); }
  Item* Insert(int index) { return static_cast<Item*>(Base::Insert(index)); }
  Item* Items(int index) const { return static_cast<Item*>(Base::Items(index)); }
  Item* FindItemID(int id) const { return static_cast<Item*>(Base::FindItemID(id)); }
};

}  // namespace lum::platform

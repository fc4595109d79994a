#include "platform/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace lum::platform;

namespace {

// Records notifications and keeps one non-owning reference that must be
// cleared when the referenced component goes away.
class Watcher : public TComponent {
 public:
  using TComponent::TComponent;
  ~Watcher() override { Destroying(); }
  void SetRef(TComponent* c) {
    if (FRef) FRef->RemoveFreeNotification(this);
    FRef = c;
    if (c) c->FreeNotification(this);
  }
  TComponent* Ref() const { return FRef; }
  std::vector<std::string>* log = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (log) log->push_back(Name() + (op == opInsert ? "+" : "-") + (c ? c->Name() : "?"));
    if (op == opRemove && c == FRef) FRef = nullptr;
  }

 private:
  TComponent* FRef = nullptr;
};

class TFoo : public TPersistent {
 public:
  int value = 0;
  void Assign(const TPersistent* source) override {
    if (auto* f = dynamic_cast<const TFoo*>(source)) {
      value = f->value;
      return;
    }
    TPersistent::Assign(source);
  }
};
class TBar : public TPersistent {
 public:
  const char* ClassName() const override { return "TBarOverride"; }
};

}  // namespace

TEST(Component, ClassNamesAndAssign) {
  TFoo a, b;
  b.value = 7;
  a.Assign(&b);
  EXPECT_EQ(a.value, 7);
  EXPECT_STREQ(a.ClassName(), "TFoo");
  TComponent c(nullptr);
  EXPECT_STREQ(c.ClassName(), "TComponent");
  TBar bar;
  struct Case {
    TPersistent* target;
    const TPersistent* source;
    const char* message;
  } cases[] = {
      {&a, &bar, "Cannot assign a TBarOverride to a TFoo"},
      {&bar, &a, "Cannot assign a TFoo to a TBarOverride"},
      {&a, nullptr, "Cannot assign a nil to a TFoo"},
      {&c, &a, "Cannot assign a TFoo to a TComponent"},
  };
  for (const auto& k : cases) {
    try {
      k.target->Assign(k.source);
      ADD_FAILURE() << k.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
  }
}

TEST(Component, NamesAreValidatedAndUniqueIgnoringCase) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Memo1");
  EXPECT_EQ(owner.FindComponent("MEMO1"), a);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  struct Case {
    const char* name;
    const char* message;
  } bad[] = {
      {"memo1", "A component named memo1 already exists"},
      {"1abc", "Component name \"1abc\" is not valid"},
      {"a b", "Component name \"a b\" is not valid"},
  };
  for (const auto& c : bad) {
    try {
      b->SetName(c.name);
      ADD_FAILURE() << c.name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(b->Name(), "");
  }
  a->SetName("MEMO1");  // a case change of the own name is fine
  EXPECT_EQ(owner.FindComponent("memo1"), a);
  a->SetName("");
  EXPECT_EQ(owner.FindComponent("memo1"), nullptr);
  b->SetName("Memo1");
  EXPECT_EQ(owner.FindComponent("Memo1"), b);
  // Same names are fine under different owners; moving into a clash is refused.
  TComponent other(nullptr);
  auto* c = new TComponent(&other);
  c->SetName("memo1");
  EXPECT_THROW(owner.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
  EXPECT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(1), b);
  try {
    owner.Components(2);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
  c->SetTag(INT64_MIN);
  EXPECT_EQ(c->Tag(), INT64_MIN);
}

TEST(Component, OwnerDeletesOwnedLastFirstAndTheyLeaveTheOwner) {
  std::vector<std::string> log;
  {
    Watcher owner(nullptr);
    owner.SetName("Owner");
    owner.log = &log;
    auto* a = new Watcher(&owner);
    a->SetName("A");
    auto* b = new Watcher(&owner);
    b->SetName("B");
    a->log = b->log = &log;
    EXPECT_EQ(log, (std::vector<std::string>{"Owner+", "Owner+"}));  // the owner only
    log.clear();
    delete a;  // leaves its owner, which tells the others
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.FindComponent("A"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"B-A", "Owner-A"}));  // passed on, then handled
    log.clear();
  }
  // The owner released B silently (no one subscribed to it).
  EXPECT_EQ(log, std::vector<std::string>{});
}

TEST(Component, OwnerBeingReleasedDoesNotPassRemovalsOn) {
  // B refers to its sibling A. When the owner goes, B is released first and A
  // hears of it once, through its subscription; the owner, being released
  // itself, does not pass the removal on to A again (that made releasing an
  // owner of n subscribed components cost n * n notifications).
  std::vector<std::string> log;
  {
    Watcher owner(nullptr);
    auto* a = new Watcher(&owner);
    a->SetName("A");
    auto* b = new Watcher(&owner);
    b->SetName("B");
    b->SetRef(a);
    a->log = b->log = &log;
  }
  EXPECT_EQ(log, std::vector<std::string>{"A-B"});
}

TEST(Component, FreeNotificationClearsReferencesBothWays) {
  // Subscriber released first: the referenced component must not keep a
  // dangling pointer to it (ASan catches the use otherwise).
  auto target = std::make_unique<TComponent>(nullptr);
  {
    Watcher w(nullptr);
    w.SetRef(target.get());
  }
  target.reset();

  // Referenced component released first: the reference is cleared.
  Watcher w(nullptr);
  auto* t = new TComponent(nullptr);
  w.SetRef(t);
  TComponent::Free(t);
  EXPECT_EQ(w.Ref(), nullptr);
  auto* t2 = new TComponent(nullptr);
  w.SetRef(t2);
  delete t2;  // plain delete works as well
  EXPECT_EQ(w.Ref(), nullptr);

  // Unsubscribing stops the notification.
  auto* t3 = new TComponent(nullptr);
  w.SetRef(t3);
  w.SetRef(nullptr);
  std::vector<std::string> log;
  w.log = &log;
  delete t3;
  EXPECT_TRUE(log.empty());
}

TEST(Component, SubscriptionPairIsKeptOnceWhicheverSideAsksAndEitherSideEndsIt) {
  // The hub has more subscribers than the watcher, so lookups use the
  // watcher's list for one side and the hub's for the other.
  auto hub = std::make_unique<TComponent>(nullptr);
  hub->SetName("Hub");
  std::vector<std::unique_ptr<Watcher>> crowd;
  for (int i = 0; i < 5; ++i) {
    crowd.push_back(std::make_unique<Watcher>(nullptr));
    crowd.back()->SetRef(hub.get());
  }
  std::vector<std::string> log;
  auto w = std::make_unique<Watcher>(nullptr);
  w->SetName("W");
  w->log = &log;
  w->SetRef(hub.get());
  hub->FreeNotification(w.get());
  w->FreeNotification(hub.get());
  hub.reset();
  EXPECT_EQ(log, std::vector<std::string>{"W-Hub"});  // told once
  for (const auto& c : crowd) EXPECT_EQ(c->Ref(), nullptr);

  // Ended from the longer side, twice: the hub's release no longer reaches
  // the watcher, and the watcher's release would not reach the released hub
  // (ASan reports a dangling entry otherwise).
  hub = std::make_unique<TComponent>(nullptr);
  for (const auto& c : crowd) c->SetRef(hub.get());
  w->SetRef(hub.get());
  hub->RemoveFreeNotification(w.get());
  hub->RemoveFreeNotification(w.get());
  log.clear();
  hub.reset();
  EXPECT_TRUE(log.empty());
  w.reset();
}

TEST(Component, ReferenceIntoAnotherTreeIsClearedWhenThatTreeGoes) {
  Watcher w(nullptr);
  {
    TComponent owner(nullptr);
    auto* child = new TComponent(&owner);
    w.SetRef(child);
  }
  EXPECT_EQ(w.Ref(), nullptr);
  // A subscriber owned by a tree that goes away first.
  TComponent target(nullptr);
  {
    TComponent owner(nullptr);
    auto* sub = new Watcher(&owner);
    sub->SetRef(&target);
  }
  // target's list no longer holds the released subscriber.
  SUCCEED();
}

TEST(Component, DesigningAndStateFlags) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* aa = new TComponent(a);
  owner.SetDesigning(true, true);
  EXPECT_TRUE(a->IsDesigning());
  EXPECT_TRUE(aa->IsDesigning());
  auto* late = new TComponent(&owner);  // joins a designing owner
  EXPECT_TRUE(late->IsDesigning());
  owner.SetDesigning(false, false);
  EXPECT_FALSE(owner.IsDesigning());
  EXPECT_TRUE(a->IsDesigning());
  a->BeginLoading();
  EXPECT_TRUE(a->ComponentState() & csLoading);
  a->Loaded();
  EXPECT_FALSE(a->ComponentState() & csLoading);
  // Moving a component between owners.
  TComponent other(nullptr);
  other.InsertComponent(aa);
  EXPECT_EQ(aa->Owner(), &other);
  EXPECT_EQ(a->ComponentCount(), 0);
  other.RemoveComponent(aa);
  EXPECT_EQ(aa->Owner(), nullptr);
  delete aa;
}

namespace {
class TItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string text;
  void Assign(const TPersistent* source) override {
    if (auto* i = dynamic_cast<const TItem*>(source)) {
      text = i->text;
      return;
    }
    TCollectionItem::Assign(source);
  }
  void Touch() { Changed(false); }
};

class TItems : public TTypedCollection<TItem> {
 public:
  std::vector<const TCollectionItem*> updates;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
};
}  // namespace

TEST(Collection, ItemsIdsAndIndices) {
  TItems c;
  TItem* a = c.Add();
  TItem* b = c.Add();
  TItem* x = c.Insert(0);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ((std::vector<int>{c.Items(0)->ID(), c.Items(1)->ID(), c.Items(2)->ID()}),
            (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(x->Index(), 0);
  c.Delete(1);  // a
  EXPECT_EQ(c.FindItemID(0), nullptr);
  EXPECT_EQ(c.FindItemID(1), b);
  delete x;  // an item deleted directly leaves the collection
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Add()->ID(), 3);  // IDs are never reused
  c.Items(1)->SetIndex(0);
  EXPECT_EQ(c.Items(1), b);
  for (int bad : {-1, 2}) {
    try {
      c.Items(bad);
      ADD_FAILURE();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  EXPECT_THROW(c.Insert(5), EListError);
  EXPECT_THROW(b->SetIndex(9), EListError);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Add()->ID(), 4);
  (void)a;
}

TEST(Collection, UpdatesAreBatched) {
  TItems c;
  c.Add();
  c.updates.clear();
  c.BeginUpdate();
  c.Add()->text = "x";
  c.Items(0)->Touch();
  EXPECT_TRUE(c.updates.empty());
  c.EndUpdate();
  EXPECT_EQ(c.updates, (std::vector<const TCollectionItem*>{nullptr}));
  c.updates.clear();
  c.Items(1)->Touch();
  EXPECT_EQ(c.updates, (std::vector<const TCollectionItem*>{c.Items(1)}));
  c.updates.clear();
  c.Clear();  // one update for the whole clear
  EXPECT_EQ(c.updates.size(), 1u);
}

TEST(Collection, AssignCopiesItemsAndItemsMoveBetweenCollections) {
  TItems a, b;
  a.Add()->text = "one";
  a.Add()->text = "two";
  b.Add()->text = "old";
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Items(1)->text, "two");
  TFoo foo;
  EXPECT_THROW(b.Assign(&foo), EConvertError);
  TItem* moved = a.Items(0);
  moved->SetCollection(&b);
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(moved->Collection(), &b);
  auto* loose = new TItem(nullptr);
  EXPECT_EQ(loose->Index(), -1);
  delete loose;
  TOwnedCollection owned(&foo, [](TCollection* c) { return new TItem(c); });
  EXPECT_EQ(owned.GetOwner(), &foo);
  EXPECT_STREQ(owned.Add()->ClassName(), "TItem");
  TTypedCollection<TItem, TOwnedCollection> typedOwned(&foo);
  EXPECT_EQ(typedOwned.GetOwner(), &foo);
  typedOwned.Add()->text = "typed";
  EXPECT_EQ(typedOwned.Items(0)->text, "typed");
}

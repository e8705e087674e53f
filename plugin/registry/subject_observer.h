// Change notification between the site registry and the views that show it
// (the File page's places, the account pages).
//
// An observer may detach itself or others while Notify runs (an eviction
// makes the File page destroy account pages that are later in the same
// list): a detached observer is never called again, and the list is
// compacted once the outermost Notify returns. Observers attached during a
// notification hear from the next one.
#pragma once

#include <cstddef>
#include <vector>

class CSubject;

class CObserver {
 public:
  virtual ~CObserver() = default;
  virtual void Update(CSubject* subject) = 0;
};

class CSubject {
 public:
  virtual ~CSubject() = default;
  // Appends; the same observer may be attached twice and is then called twice.
  virtual void Attach(CObserver* observer);
  // Removes the first entry equal to `observer`; nothing when absent.
  virtual void Detach(CObserver* observer);
  // Calls Update(this) on each attached observer, in list order.
  virtual void Notify();

  size_t ObserverCount() const;

 private:
  std::vector<CObserver*> observers_;  // a null slot is an observer detached during Notify
  int notifyDepth_ = 0;
};

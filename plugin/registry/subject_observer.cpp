#include "registry/subject_observer.h"

#include <algorithm>

void CSubject::Attach(CObserver* observer) { observers_.push_back(observer); }

void CSubject::Detach(CObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it == observers_.end() || !observer) return;
  if (notifyDepth_ > 0)
    *it = nullptr;  // the walk in Notify goes by index; the slot goes when it ends
  else
    observers_.erase(it);
}

void CSubject::Notify() {
  ++notifyDepth_;
  // By index and up to the count at the start: Update may attach or detach.
  const size_t count = observers_.size();
  for (size_t i = 0; i < count && i < observers_.size(); ++i)
    if (CObserver* observer = observers_[i]) observer->Update(this);
  if (--notifyDepth_ == 0) std::erase(observers_, nullptr);
}

size_t CSubject::ObserverCount() const {
  return static_cast<size_t>(std::count_if(observers_.begin(), observers_.end(), [](CObserver* o) { return o; }));
}

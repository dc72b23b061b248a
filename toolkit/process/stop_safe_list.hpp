// A list of things a stop signal's handler must clean up (temporaries, locks).
#pragma once

#include "process/stop_signals.hpp"

namespace quorix::process {

// Intrusive, so that nothing is allocated in it; its head is trivially
// destructible, so that nothing is destroyed before the last stop of the
// process; and it changes only with the stop signals held, so that their
// handler never meets it half changed. An item has the members `previous`,
// `next` (pointers to its own type) and `listed`.
template <class Item>
class StopSafeList {
 public:
  void add(Item& item) {
    StopSignalsHeld held;
    item.next = first_;
    if (first_ != nullptr) first_->previous = &item;
    first_ = &item;
    item.listed = true;
  }

  void remove(Item& item) {
    if (!item.listed) return;
    StopSignalsHeld held;
    if (item.previous != nullptr) item.previous->next = item.next;
    if (item.next != nullptr) item.next->previous = item.previous;
    if (first_ == &item) first_ = item.next;
    item.previous = item.next = nullptr;
    item.listed = false;
  }

  Item* first() const { return first_; }

 private:
  Item* first_ = nullptr;
};

}  // namespace quorix::process

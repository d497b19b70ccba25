/*
 * Keeps commands in a linked list, runs those that are due and draws the effects they put on
 * channels. RunDue moves the cursor next_ along the list, DrawChannels draws and retires effects,
 * and PurgeCancelled deletes what was earlier only marked as cancelled. Three indexes follow the
 * list: byTime_ and byMark_ hold the uncancelled commands, and records_ holds those later than
 * every command before them, which makes finding an insert position a tree lookup. Linking,
 * unlinking and cancelling must keep them in step.
 */
#include "timeline/Timeline.h"

#include <climits>
#include <iterator>

#include "platform/DebugLog.h"
#include "timeline/Clock.h"
#include "timeline/CommandFile.h"
#include "timeline/Hooks.h"

namespace kes {

Timeline::Timeline() {
  // Effects reach the registry when they are destroyed, so it must outlive the timeline.
  TheEffectRegistry();
}

Timeline::~Timeline() { ClearCommands(); }

// ---- List and indexes ----

void Timeline::Link(Command* c, Command* before) {
  // A null before appends at the tail. The time must be final by now, since it becomes a key in
  // byTime_.
  c->owner_ = this;
  c->next_ = before;
  c->prev_ = before ? before->prev_ : tail_;
  (c->prev_ ? c->prev_->next_ : head_) = c;
  (before ? before->prev_ : tail_) = c;
  ++count_;
  c->byTime_ = byTime_.emplace(c->time_, c);
  IndexMark(c);
}

void Timeline::Unlink(Command* c) {
  if (c->isRecord_) {
    // The commands up to the next record that exceed the records before c take its place.
    auto it = c->record_;
    // The 64-bit type gives a start value below every int32 time, INT32_MIN included.
    int64_t runningMax = it == records_.begin() ? INT64_MIN : std::prev(it)->first;
    auto hint = records_.erase(it);
    // With times 10, 50, 20, 30, 60 the records are 10, 50 and 60; removing 50 makes 20 and 30
    // records too, and the walk stops at 60.
    for (Command* n = c->next_; n && !n->isRecord_ && runningMax < c->time_; n = n->next_) {
      if (n->time_ > runningMax) {
        n->isRecord_ = true;
        runningMax = n->time_;
        n->record_ = records_.emplace_hint(hint, n->time_, n);
        hint = std::next(n->record_);
      }
    }
    c->isRecord_ = false;
  }
  // Cancelling has already removed the command from both indexes, so its stored iterator is no
  // longer valid.
  if (!c->cancelled_) {
    byTime_.erase(c->byTime_);
    UnindexMark(c);
  }
  (c->prev_ ? c->prev_->next_ : head_) = c->next_;
  (c->next_ ? c->next_->prev_ : tail_) = c->prev_;
  c->prev_ = c->next_ = nullptr;
  c->owner_ = nullptr;
  --count_;
}

void Timeline::IndexMark(Command* c) {
  // The map holds the head of a chain of commands with the same mark; a new mark starts with a
  // null head.
  Command*& head = byMark_[c->mark_];
  c->markPrev_ = nullptr;
  c->markNext_ = head;
  if (head) head->markPrev_ = c;
  head = c;
}

void Timeline::UnindexMark(Command* c) {
  if (c->markPrev_) {
    c->markPrev_->markNext_ = c->markNext_;
  } else {
    // Without a predecessor c is the chain's head, so the map entry must move on to the next
    // command or disappear.
    auto it = byMark_.find(c->mark_);
    if (c->markNext_) {
      it->second = c->markNext_;
    } else {
      byMark_.erase(it);
    }
  }
  if (c->markNext_) c->markNext_->markPrev_ = c->markPrev_;
  c->markPrev_ = c->markNext_ = nullptr;
}

void Timeline::Remark(Command* c, std::string mark) {
  // This must come before mark_ changes, because UnindexMark looks up the chain by the old text.
  if (!c->cancelled_) UnindexMark(c);
  c->mark_ = std::move(mark);
  if (!c->cancelled_) IndexMark(c);
}

// The command stays linked until PurgeCancelled, so the cursor and a command that is still
// executing remain valid.
void Timeline::Cancel(Command* c) {
  if (c->cancelled_) return;
  byTime_.erase(c->byTime_);
  UnindexMark(c);
  c->cancelled_ = true;
  cancelled_.push_back(c);
  anyCancelled_ = true;
}

std::vector<const Command*> Timeline::Commands() const {
  std::vector<const Command*> out;
  out.reserve(count_);
  for (const Command* c = head_; c; c = c->next_) out.push_back(c);
  return out;
}

// ---- Adding commands ----

void Timeline::AppendCommand(std::unique_ptr<Command> command) {
  Command* c = command.release();
  // Only a strictly later time makes a record: appending 10, 30, 20, 30 records 10 and the first
  // 30.
  if (records_.empty() || c->time_ > std::prev(records_.end())->first) {
    c->isRecord_ = true;
    c->record_ = records_.emplace_hint(records_.end(), c->time_, c);
  }
  Link(c, nullptr);
  if (!next_) next_ = c;
}

void Timeline::LoadCommandFile(std::span<const uint8_t> bytes) {
  std::vector<std::unique_ptr<Command>> commands = ParseCommandFile(bytes);
  for (auto& c : commands) AppendCommand(std::move(c));
  // The cursor goes back to the head, so commands that ran before will run again and must not
  // count as executed in InsertCommand.
  for (Command* c = head_; c; c = c->next_) c->executed_ = false;
  next_ = head_;
}

void Timeline::InsertCommand(std::unique_ptr<Command> command) {
  Command* c = command.release();
  if (c->time_ < frameTime) c->time_ = frameTime;
  const int32_t t = c->time_;
  // The first command later than t is the first record later than t.
  auto it = records_.upper_bound(t);
  // Commands with an equal time stay ahead of c: in 10, 20, 20, 30 a new 20 goes just before 30.
  Command* before = it == records_.end() ? nullptr : it->second;
  if (before && before->executed_) {
    // Only in a list not in time order: a command that has run is later than t. Insert
    // at the cursor instead, so that nothing runs twice; c is no record there.
    before = next_;
  } else if (it == records_.begin() || std::prev(it)->first < t) {
    c->isRecord_ = true;
    c->record_ = records_.emplace_hint(it, t, c);
  }
  Link(c, before);
  // If the cursor stood at before, c now lies in front of it and would be skipped. Both are null
  // when c is appended after everything has run.
  if (next_ == before) next_ = c;
}

// ---- Running, purging, drawing ----

void Timeline::RunDue(int32_t now) {
  // The loop stops at the first command that is not due, so in an unordered list an earlier one
  // behind it waits.
  while (next_ && next_->time_ <= now) {
    Command* c = next_;
    // Advance first: commands that c inserts after itself are then reached in this pass.
    c->executed_ = true;
    next_ = c->next_;
    if (!c->logText_.empty()) DebugOutput(c->logText_);
    if (!c->cancelled_) c->Execute();
  }
}

void Timeline::PurgeCancelled() {
  if (!anyCancelled_) return;
  std::vector<Command*> doomed;
  // Swapping first sends any cancellation made during the deletes to a fresh list for the next
  // purge.
  doomed.swap(cancelled_);
  anyCancelled_ = false;
  for (Command* c : doomed) {
    // The cursor moves on first, because Unlink clears c's next_.
    if (next_ == c) next_ = c->next_;
    Unlink(c);
    delete c;
  }
}

void Timeline::DrawChannels(int32_t now) {
  // Channels are drawn from the highest number down, so channel 0 comes last.
  for (size_t i = channels_.size(); i-- > 0;) {
    if (i >= channels_.size()) continue;  // Draw may run scripts: re-check the bound
    Channel& ch = channels_[i];
    if (!ch.active || !ch.enabled || !ch.effect) continue;
    Effect* e = ch.effect;
    // The end time is exclusive: an effect ending at 1500 is last drawn at 1499.
    if (now < e->End()) {
      e->Draw(static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(e->Start())));
    } else {
      e->ReleaseResources();
      // The channel is fetched again by index, since ReleaseResources is virtual and a growing
      // channels_ would move its elements.
      Channel& again = channels_[i];
      if (again.effect == e) SetChannelEffect(again, nullptr);
      again.active = false;
    }
  }
}

bool Timeline::IsFinished() const {
  if (next_) return false;
  for (const Channel& ch : channels_) {
    if (ch.active) return false;
  }
  return true;
}

// ---- Cancelling ----

void Timeline::CancelByMark(const std::string& mark) {
  auto it = byMark_.find(mark);
  if (it == byMark_.end()) return;
  Command* c = it->second;
  // The whole chain leaves the index at once, so the loop repeats Cancel's other steps without
  // unindexing commands one by one.
  byMark_.erase(it);
  while (c) {
    Command* following = c->markNext_;
    c->markPrev_ = c->markNext_ = nullptr;
    byTime_.erase(c->byTime_);
    c->cancelled_ = true;
    cancelled_.push_back(c);
    c = following;
  }
  anyCancelled_ = true;
}

// Commands that have already run are still in byTime_ and are cancelled too. Cancel erases the
// first entry, which moves the loop forward.
void Timeline::ReleaseOld(int32_t now) {
  while (!byTime_.empty() && byTime_.begin()->first < now) Cancel(byTime_.begin()->second);
}

// ---- Channels ----

void Timeline::SetChannelEffect(Channel& channel, Effect* effect) {
  // Changes to channel.effect must go through here: the count covers an effect shown on several
  // channels, and ~Effect relies on it to find the timeline.
  if (channel.effect == effect) return;
  if (Effect* old = channel.effect) {
    if (--old->channelRefs_ == 0) old->shownOn_ = nullptr;
  }
  channel.effect = effect;
  if (effect) {
    effect->shownOn_ = this;
    ++effect->channelRefs_;
  }
}

void Timeline::ForgetEffect(Effect* effect) {
  for (Channel& ch : channels_) {
    if (ch.effect == effect) {
      SetChannelEffect(ch, nullptr);
      ch.active = false;
    }
  }
}

void Timeline::ShowOnChannel(int32_t channel, Effect* effect) {
  if (channel < 0) return;
  // Growing the vector may move the channels, so references to them held across this call become
  // invalid.
  if (channels_.size() <= static_cast<size_t>(channel)) channels_.resize(static_cast<size_t>(channel) + 1);
  Channel& ch = channels_[static_cast<size_t>(channel)];
  SetChannelEffect(ch, effect);
  ch.active = true;
}

// A channel that does not exist yet is ignored, so disabling it before its first effect is shown
// has no lasting result.
void Timeline::SetChannelEnabled(int32_t channel, bool enable) {
  if (channel >= 0 && static_cast<size_t>(channel) < channels_.size()) {
    channels_[static_cast<size_t>(channel)].enabled = enable;
  }
}

Effect* Timeline::EffectOn(int32_t channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return nullptr;
  return channels_[static_cast<size_t>(channel)].effect;
}

// The effect pointers stay in place, so EffectOn still finds an effect on a cleared channel.
void Timeline::ClearChannels() {
  for (Channel& ch : channels_) {
    ch.active = false;
    ch.enabled = true;
  }
  const int slots = TargetSlotCount();
  for (int i = 0; i < kClearedTargetSlots && i < slots; ++i) SetTargetClearEnabled(i, true);
}

void Timeline::ClearChannel(int32_t i) {
  if (i >= 0 && static_cast<size_t>(i) < channels_.size()) {
    channels_[static_cast<size_t>(i)].active = false;
    channels_[static_cast<size_t>(i)].enabled = true;
  }
}

void Timeline::FreeChannels() {
  for (Channel& ch : channels_) SetChannelEffect(ch, nullptr);
  std::vector<Channel>().swap(channels_);
}

void Timeline::ClearCommands() {
  // Detaching the effects first brings their counts to zero, so their destructors need not search
  // the channels.
  FreeChannels();
  Command* c = head_;
  // The list and indexes are emptied before the first delete, so destructors that reach the
  // timeline find no half-deleted commands.
  head_ = tail_ = next_ = nullptr;
  count_ = 0;
  cancelled_.clear();
  byTime_.clear();
  byMark_.clear();
  records_.clear();
  anyCancelled_ = false;
  while (c) {
    Command* following = c->next_;
    c->owner_ = nullptr;
    delete c;
    c = following;
  }
}

Timeline& TheTimeline() {
  static Timeline timeline;
  return timeline;
}

}  // namespace kes

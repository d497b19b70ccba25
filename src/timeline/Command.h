#pragma once
// Timeline commands: timed actions that start effects on channels, switch channels and
// target clearing, retarget effects and run script snippets. Kinds are created by id
// through a table that static registration objects fill before main.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "timeline/Cloner.h"
#include "timeline/Effect.h"
#include "timeline/Hooks.h"
#include "timeline/Param.h"

namespace kes {

class Timeline;

class Command {
 public:
  explicit Command(int32_t time) : time_(time) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  virtual void Execute() = 0;

  int32_t Time() const { return time_; }
  const std::string& Mark() const { return mark_; }
  bool IsCancelled() const { return cancelled_; }
  const std::string& LogText() const { return logText_; }
  // Sets the group name that CancelByMark matches; re-indexed when in a timeline.
  void SetMark(std::string mark);

 protected:
  // The timeline the command is in (none before it is added to one).
  Timeline* Owner() const { return owner_; }
  std::string logText_;

 private:
  friend class Timeline;
  int32_t time_;
  std::string mark_;
  bool cancelled_ = false;

  // Bookkeeping of the timeline that holds the command.
  Timeline* owner_ = nullptr;
  Command* prev_ = nullptr;
  Command* next_ = nullptr;
  Command* markPrev_ = nullptr;
  Command* markNext_ = nullptr;
  std::multimap<int32_t, Command*>::iterator byTime_;
  std::map<int32_t, Command*>::iterator record_;  // valid while isRecord_
  bool executed_ = false;
  bool isRecord_ = false;  // later in time than every command before it in the list
};

// The command factory: ids to registration objects.
std::map<int32_t, Cloner<Command>*>& CommandKinds();

// A static object of this type registers command class T under its id. A ParamList with
// fewer than T::kParamCount values yields none (the record is malformed).
template <class T>
class RegisterCommand : public Cloner<Command> {
 public:
  explicit RegisterCommand(int32_t id) : id_(id) { CommandKinds()[id] = this; }
  ~RegisterCommand() override {
    auto it = CommandKinds().find(id_);
    if (it != CommandKinds().end() && it->second == this) CommandKinds().erase(it);
  }
  RegisterCommand(const RegisterCommand&) = delete;
  RegisterCommand& operator=(const RegisterCommand&) = delete;

  std::unique_ptr<Command> Create(int32_t time, const ParamList& params) override {
    if (params.size() < T::kParamCount) return nullptr;
    return std::make_unique<T>(time, params);
  }

 private:
  int32_t id_;
};

// Looks id up in the factory; none for an id that is not registered.
std::unique_ptr<Command> MakeCommand(int32_t id, int32_t time, const ParamList& params);

// ---- The six kinds ----

// p0 effect name, p1 time base, p2 duration, p3 target, p4 channel, p5.. the effect's own.
class Animate : public Command {
 public:
  static constexpr int32_t kId = 2;
  static constexpr size_t kParamCount = 5;
  static constexpr int32_t kMaxChannel = 127;
  // Throws "Unsupported effect \"name\"" when the effect registry knows no such name.
  Animate(int32_t time, const ParamList& params);
  void Execute() override;
  int32_t ChannelIndex() const { return channel_; }  // -1: none
  Effect* GetEffect() const { return effect_.get(); }

 private:
  int32_t channel_ = -1;
  std::unique_ptr<Effect> effect_;
};

// p0 channel, p1 enable (non-zero = true).
class EnableChannel : public Command {
 public:
  static constexpr int32_t kId = 3;
  static constexpr size_t kParamCount = 2;
  EnableChannel(int32_t time, const ParamList& params);
  void Execute() override;

 private:
  int32_t channel_;
  bool enable_;
};

// p0 render-target index, p1 enable.
class EnableClear : public Command {
 public:
  static constexpr int32_t kId = 4;
  static constexpr size_t kParamCount = 2;
  EnableClear(int32_t time, const ParamList& params);
  void Execute() override;

 private:
  int32_t target_;
  bool enable_;
};

// p0 channel, p1 render-target index.
class SetTarget : public Command {
 public:
  static constexpr int32_t kId = 7;
  static constexpr size_t kParamCount = 2;
  SetTarget(int32_t time, const ParamList& params);
  void Execute() override;

 private:
  int32_t channel_;
  int32_t target_;
};

// p0 channel, p1 index, p2 value.
class SetValue : public Command {
 public:
  static constexpr int32_t kId = 8;
  static constexpr size_t kParamCount = 3;
  SetValue(int32_t time, const ParamList& params);
  void Execute() override;

 private:
  int32_t channel_;
  int32_t index_;
  int32_t value_;
};

// p0 script source, compiled under the label "<command>".
class Script : public Command {
 public:
  static constexpr int32_t kId = 9;
  static constexpr size_t kParamCount = 1;
  Script(int32_t time, const ParamList& params);
  void Execute() override;

 private:
  std::unique_ptr<Snippet> code_;
};

}  // namespace kes

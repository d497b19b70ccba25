/*
 * Builds command objects from an id, a time and a positional value list, and carries out each
 * kind's action. MakeCommand looks up the creator in CommandKinds, and the constructors read their
 * values by fixed position and may prepare a log line, which Timeline::RunDue prints before it
 * calls Execute. Channel commands reach their channel through Owner(), so they do nothing while no
 * timeline holds them. For the kinds CheckCommandArgs builds, the positions read here must match
 * the order in which it pushes them.
 */
#include <cstdio>

#include "platform/Error.h"
#include "timeline/Clock.h"
#include "timeline/Command.h"
#include "timeline/Timeline.h"

namespace kes {

namespace {

// Wrapping int32 arithmetic, as the 32-bit times of the timeline do.
int32_t WrapAdd(int32_t a, int32_t b) {
  // The sum is taken unsigned because signed overflow is undefined; INT32_MAX + 1 comes out as
  // INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

std::string Stamp(int32_t time) { return "   Command: @" + FormatTime(time); }

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

// The registration objects live in this file, which every user of the factory links.
RegisterCommand<Animate> registerAnimate(Animate::kId);
RegisterCommand<EnableChannel> registerEnableChannel(EnableChannel::kId);
RegisterCommand<EnableClear> registerEnableClear(EnableClear::kId);
RegisterCommand<SetTarget> registerSetTarget(SetTarget::kId);
RegisterCommand<SetValue> registerSetValue(SetValue::kId);
RegisterCommand<Script> registerScript(Script::kId);

}  // namespace

// A function-local static is built on the first call, so the map is ready whichever static
// initializer reaches it first.
std::map<int32_t, Cloner<Command>*>& CommandKinds() {
  static std::map<int32_t, Cloner<Command>*> kinds;
  return kinds;
}

std::unique_ptr<Command> MakeCommand(int32_t id, int32_t time, const ParamList& params) {
  auto it = CommandKinds().find(id);
  if (it == CommandKinds().end()) return nullptr;
  return it->second->Create(time, params);
}

// In a timeline the mark is an index key, so the change goes through Remark, which unindexes under
// the old mark and reindexes under the new one.
void Command::SetMark(std::string mark) {
  if (owner_) {
    owner_->Remark(this, std::move(mark));
  } else {
    mark_ = std::move(mark);
  }
}

// ---- Animate ----

Animate::Animate(int32_t time, const ParamList& params) : Command(time) {
  const int32_t channel = params[4].asInt;
  // The unsigned comparison also rejects negative channels, as -1 becomes 4294967295. No effect is
  // created then and channel_ is not assigned.
  if (static_cast<uint32_t>(channel) > static_cast<uint32_t>(kMaxChannel)) return;
  const std::string& name = params[0].text;
  // With time 1000, time base 200 and duration 500 the effect spans 800 to 1500, so a draw at
  // frame 1000 gets local time 200.
  effect_ = TheEffectRegistry().CreateEffect(name, WrapSub(time, params[1].asInt),
                                             WrapAdd(time, params[2].asInt), params[3].asInt,
                                             params.Tail(5));
  if (!effect_) throw Error("Unsupported effect \"" + name + "\"");
  channel_ = channel;
  const std::string shown = name == "Scene" ? name + " " + params[5].text : name;
  logText_ = Stamp(time) + " Animate( " + shown + " ) on chn " + std::to_string(channel) + "\r\n";
}

void Animate::Execute() {
  // The channel gets a bare pointer while effect_ stays with this command; ~Effect takes it off
  // the channels.
  if (channel_ < 0 || !Owner()) return;
  Owner()->ShowOnChannel(channel_, effect_.get());
}

// ---- EnableChannel ----

EnableChannel::EnableChannel(int32_t time, const ParamList& params)
    : Command(time), channel_(params[0].asInt), enable_(params[1].asInt != 0) {
  logText_ = Stamp(time) + " EnableChannel( " + std::to_string(channel_) + ", " +
             TrueFalse(enable_) + " )\r\n";
}

void EnableChannel::Execute() {
  if (Owner()) Owner()->SetChannelEnabled(channel_, enable_);
}

// ---- EnableClear ----

EnableClear::EnableClear(int32_t time, const ParamList& params)
    : Command(time), target_(params[0].asInt), enable_(params[1].asInt != 0) {
  logText_ = Stamp(time) + " EnableClear( " + std::to_string(target_) + ", " +
             TrueFalse(enable_) + " )\r\n";
}

void EnableClear::Execute() {
  // The range is checked at run time because the slot count comes from a hook; without one it is 0
  // and nothing happens.
  if (target_ >= 0 && target_ < TargetSlotCount()) SetTargetClearEnabled(target_, enable_);
}

// ---- SetTarget ----

SetTarget::SetTarget(int32_t time, const ParamList& params)
    : Command(time), channel_(params[0].asInt), target_(params[1].asInt) {
  logText_ = Stamp(time) + " SetTarget( " + std::to_string(target_) + " ) on chn " +
             std::to_string(channel_) + "\r\n";
}

void SetTarget::Execute() {
  if (!Owner()) return;
  // This changes the effect now on the channel, not the channel, so a later Animate there brings
  // its own target.
  if (Effect* e = Owner()->EffectOn(channel_)) e->SetTarget(target_);
}

// ---- SetValue ----

SetValue::SetValue(int32_t time, const ParamList& params)
    : Command(time), channel_(params[0].asInt), index_(params[1].asInt), value_(params[2].asInt) {}

void SetValue::Execute() {
  if (!Owner()) return;
  if (Effect* e = Owner()->EffectOn(channel_)) e->SetValue(index_, value_);
}

// ---- Script ----

Script::Script(int32_t time, const ParamList& params) : Command(time) {
  const std::string& source = params[0].text;
  // Compiling happens at creation, so syntax errors show up before the command is due. A null
  // result is kept and Execute skips it.
  code_ = CompileSnippet(source, "<command>");
  logText_ = Stamp(time) + " Script( " + source + " )\r\n";
}

void Script::Execute() {
  if (code_) code_->Run();
}

}  // namespace kes

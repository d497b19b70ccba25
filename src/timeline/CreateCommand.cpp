/*
 * Turns keyword arguments into a command on a timeline. SetCommandArg fills a CommandArgs one
 * field at a time, CheckCommandArgs validates it and lays the values out by position, and
 * CreateCommand builds the command and hands it to InsertCommand. A failed check throws before the
 * timeline is touched. The push order is a contract with the constructors that read the list: a
 * value moved here would be read there as a different one, with no error.
 */
#include "timeline/CreateCommand.h"

#include "platform/Error.h"
#include "timeline/Command.h"
#include "timeline/Timeline.h"

namespace kes {

namespace {

// A float is refused rather than truncated, and on a refusal the field keeps its earlier value.
bool SetInt(int32_t& field, const ArgValue& v) {
  if (const int32_t* i = std::get_if<int32_t>(&v)) {
    field = *i;
    return true;
  }
  return false;
}

bool SetFloat(float& field, const ArgValue& v) {
  if (const float* f = std::get_if<float>(&v)) {
    field = *f;
    return true;
  }
  // Integers beyond 2^24 may be rounded here: 16777217 becomes 16777216.
  if (const int32_t* i = std::get_if<int32_t>(&v)) {
    field = static_cast<float>(*i);
    return true;
  }
  return false;
}

// An empty string still fills the optional, so the has_value checks below accept it; only an
// argument that was not set fails them.
bool SetText(std::optional<std::string>& field, const ArgValue& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) {
    field = *s;
    return true;
  }
  return false;
}

void Require(bool ok, const char* message) {
  if (!ok) throw Error(message);
}

Param Int(int32_t v) { return Param::FromInt(v); }
Param Float(float v) { return Param::FromFloat(v); }
Param Text(const std::optional<std::string>& v) { return Param::FromText(v.value_or(std::string())); }

// Appends the effect's own values behind the five common ones, so the first lands at position 5 of
// the command and at position 0 of the list the effect gets from Tail(5). The caller must have
// checked that a.effect holds a value. Names match exactly, and one that is not listed here throws
// even if the effect registry knows it.
void AddEffectValues(const CommandArgs& a, ParamList& p) {
  const std::string& effect = *a.effect;
  if (effect == "Scene") {
    Require(a.scene.has_value(), "'scene' required");
    p.push_back(Text(a.scene));
    p.push_back(Int(a.camera));
  } else if (effect == "DeformTarget") {
    Require(a.srcTarget >= 0, "Valid 'src_target' required");
    // The default 0 passes, so this fails only for a negative value given explicitly. The defaults
    // of width and max_amplitude pass their checks too.
    Require(a.deformEffect >= 0, "Valid 'deform_effect' required");
    Require(a.width >= 5, "Valid 'width' required");
    Require(a.maxAmplitude != 0.0f, "Valid 'max_amplitude' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    // The elements of a braced list are const, so v is a copy of each and the move takes from that
    // copy.
    for (Param v : {Int(a.srcTarget), Int(a.deformEffect), Int(a.width), Float(a.maxAmplitude),
                    Text(a.ctrl), Int(a.timePeriod), Float(a.spacePeriod), Float(a.xShift),
                    Float(a.yShift)}) {
      p.push_back(std::move(v));
    }
  } else if (effect == "Fade") {
    // The default is -1, so leaving the color out fails here just as a negative one does.
    Require(a.color >= 0, "Valid 'color' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    p.push_back(Int(a.color));
    p.push_back(Text(a.ctrl));
  } else if (effect == "CrossFade") {
    Require(a.srcTarget >= 0, "Valid 'src_target' required");
    // Blend defaults to 2, so it may be left out; only a negative value fails.
    Require(a.blend >= 0, "Valid 'blend' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    p.push_back(Int(a.srcTarget));
    p.push_back(Int(a.blend));
    p.push_back(Text(a.ctrl));
  } else if (effect == "StencilWorks") {
    Require(a.stencilop >= 0, "Valid 'stencilop' required");
    Require(a.texture.has_value(), "Valid 'texture' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    p.push_back(Int(a.stencilop));
    p.push_back(Text(a.texture));
    p.push_back(Text(a.ctrl));
  } else if (effect == "Frame") {
    Require(a.color >= 0, "Valid 'color' required");
    p.push_back(Int(a.color));
  } else if (effect == "Image") {
    Require(a.texture.has_value(), "Valid 'texture' required");
    Require(a.blend >= 0, "Valid 'blend' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    Require(a.multiplier == 1 || a.multiplier == 2 || a.multiplier == 4,
            "Valid 'multiplier' required");
    p.push_back(Text(a.texture));
    p.push_back(Int(a.blend));
    p.push_back(Text(a.ctrl));
    p.push_back(Int(a.multiplier));
  } else if (effect == "Noise") {
    Require(a.texture.has_value(), "Valid 'texture' required");
    Require(a.blend >= 0, "Valid 'blend' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    // Zero, the default, counts as 1. A negative density is kept as it is and fails the next
    // check.
    const int32_t density = a.density == 0 ? 1 : a.density;
    Require(density >= 1, "Valid 'density' required");
    p.push_back(Text(a.texture));
    p.push_back(Int(a.blend));
    p.push_back(Text(a.ctrl));
    p.push_back(Int(density));
  } else if (effect == "Blur") {
    Require(a.texture.has_value(), "Valid 'texture' required");
    Require(a.auxTarget >= 0, "Valid 'aux_target' required");
    Require(a.ctrl.has_value(), "Valid 'ctrl' required");
    p.push_back(Text(a.texture));
    p.push_back(Int(a.auxTarget));
    p.push_back(Text(a.ctrl));
  } else if (effect == "RadialBlur") {
    Require(a.texture.has_value(), "Valid 'texture' required");
    Require(a.blend >= 0, "Valid 'blend' required");
    // Unlike Noise there is no fallback for 0, so density must be given. Negative values pass.
    Require(a.density != 0, "Valid 'density' required");
    // The slot may have been filled by "ctrl" or "scale_ctrl"; the message names only the second.
    Require(a.ctrl.has_value(), "Valid 'scale_ctrl' required");
    Require(a.xCtrl.has_value(), "Valid 'x_ctrl' required");
    Require(a.yCtrl.has_value(), "Valid 'y_ctrl' required");
    Require(a.rotationCtrl.has_value(), "Valid 'rotation_ctrl' required");
    // The empty Param holds position 1, which keeps blend at position 2 and density at 3.
    for (Param v : {Text(a.texture), Param{}, Int(a.blend), Int(a.density), Text(a.ctrl),
                    Text(a.xCtrl), Text(a.yCtrl), Text(a.rotationCtrl)}) {
      p.push_back(std::move(v));
    }
  } else if (effect == "Text") {
    // no values of its own
  } else {
    throw Error("Unrecognized command");
  }
}

}  // namespace

bool SetCommandArg(CommandArgs& a, std::string_view k, const ArgValue& v) {
  if (k == "command") {
    // The command field is a plain string, so the value goes through a temporary optional; a value
    // of the wrong kind leaves a.command unchanged.
    std::optional<std::string> s;
    if (!SetText(s, v)) return false;
    a.command = std::move(*s);
    return true;
  }
  if (k == "time") return SetInt(a.time, v);
  if (k == "effect") return SetText(a.effect, v);
  if (k == "channel") return SetInt(a.channel, v);
  if (k == "target") return SetInt(a.target, v);
  if (k == "enable") return SetInt(a.enable, v);
  if (k == "script") return SetText(a.script, v);
  if (k == "time_base") return SetInt(a.timeBase, v);
  if (k == "duration") return SetInt(a.duration, v);
  if (k == "scene") return SetText(a.scene, v);
  if (k == "camera") return SetInt(a.camera, v);
  if (k == "src_target") return SetInt(a.srcTarget, v);
  if (k == "aux_target") return SetInt(a.auxTarget, v);
  if (k == "deform_effect") return SetInt(a.deformEffect, v);
  if (k == "width") return SetInt(a.width, v);
  if (k == "max_amplitude") return SetFloat(a.maxAmplitude, v);
  if (k == "ctrl" || k == "scale_ctrl") return SetText(a.ctrl, v);
  if (k == "time_period") return SetInt(a.timePeriod, v);
  if (k == "space_period") return SetFloat(a.spacePeriod, v);
  if (k == "x_shift") return SetFloat(a.xShift, v);
  if (k == "y_shift") return SetFloat(a.yShift, v);
  if (k == "color") return SetInt(a.color, v);
  if (k == "blend") return SetInt(a.blend, v);
  if (k == "stencilop") return SetInt(a.stencilop, v);
  if (k == "texture") return SetText(a.texture, v);
  if (k == "density") return SetInt(a.density, v);
  if (k == "x_ctrl") return SetText(a.xCtrl, v);
  if (k == "y_ctrl") return SetText(a.yCtrl, v);
  if (k == "rotation_ctrl") return SetText(a.rotationCtrl, v);
  if (k == "mark") return SetText(a.mark, v);
  if (k == "multiplier") return SetInt(a.multiplier, v);
  return false;
}

// Each branch checks only what its command uses and ignores other arguments that were set. For
// EnableChannel with channel 2 and enable left at its default, the result is the list {2, 1}. The
// order of the Require calls decides which message the caller sees when several arguments are
// wrong.
CheckedCommand CheckCommandArgs(const CommandArgs& a) {
  CheckedCommand out;
  ParamList& p = out.params;
  const std::string& c = a.command;
  if (c == "EnableChannel") {
    Require(a.channel >= 0, "'channel' required");
    out.id = EnableChannel::kId;
    p.push_back(Int(a.channel));
    p.push_back(Int(a.enable));
  } else if (c == "EnableClear") {
    // Only the lower bound is checked here; EnableClear::Execute compares the target with the slot
    // count when it runs.
    Require(a.target >= 0, "'target' required");
    out.id = EnableClear::kId;
    p.push_back(Int(a.target));
    p.push_back(Int(a.enable));
  } else if (c == "SetTarget") {
    Require(a.channel >= 0, "'channel' required");
    Require(a.target >= 0, "'target' required");
    out.id = SetTarget::kId;
    p.push_back(Int(a.channel));
    p.push_back(Int(a.target));
  } else if (c == "Script") {
    Require(a.script.has_value(), "'script' required");
    out.id = Script::kId;
    p.push_back(Text(a.script));
  } else if (c == "Animate") {
    Require(a.effect.has_value(), "'effect' required");
    // The default -1 fails, but 0 is accepted. Such an effect ends at the command's own time, so
    // DrawChannels retires it without drawing it.
    Require(a.duration >= 0, "'duration' required");
    Require(a.target >= 0, "'target' required");
    Require(a.channel >= 0, "'channel' required");
    out.id = Animate::kId;
    // These five fill positions 0 to 4, where the Animate constructor reads them; anything added
    // here would shift the start of the effect's values.
    p.push_back(Text(a.effect));
    p.push_back(Int(a.timeBase));
    p.push_back(Int(a.duration));
    p.push_back(Int(a.target));
    p.push_back(Int(a.channel));
    AddEffectValues(a, p);
  } else {
    throw Error("Unrecognized command");
  }
  return out;
}

void CreateCommand(const CommandArgs& args, Timeline& timeline) {
  CheckedCommand checked = CheckCommandArgs(args);
  // An Animate computes its effect's times from args.time now. If InsertCommand later raises the
  // command's time to the current frame, those times stay: time 100 with duration 500 still ends
  // at 600.
  std::unique_ptr<Command> command = MakeCommand(checked.id, args.time, checked.params);
  if (!command) return;
  // The command has no owner yet, so SetMark just stores the text and Link indexes it once during
  // the insert.
  if (args.mark && !args.mark->empty()) command->SetMark(*args.mark);
  timeline.InsertCommand(std::move(command));
}

void CreateCommand(const CommandArgs& args) { CreateCommand(args, TheTimeline()); }

}  // namespace kes

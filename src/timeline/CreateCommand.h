#pragma once
// The checks behind the script function CreateCommand: keyword arguments in, a checked
// command inserted into the timeline out. The script layer parses the arguments with the
// keyword table below (positional order = table order), turns controller specifications
// into their text form, and raises any kes::Error from here as TypeError with its text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "timeline/Param.h"

namespace kes {

class Timeline;

enum class ArgKind { Int, Float, String, Controller };

struct ArgSpec {
  std::string_view keyword;
  ArgKind kind;
};

// Every keyword in positional order; only "command" is required.
inline constexpr std::array<ArgSpec, 32> kCreateCommandArgs{{
    {"command", ArgKind::String},       {"time", ArgKind::Int},
    {"effect", ArgKind::String},        {"channel", ArgKind::Int},
    {"target", ArgKind::Int},           {"enable", ArgKind::Int},
    {"script", ArgKind::String},        {"time_base", ArgKind::Int},
    {"duration", ArgKind::Int},         {"scene", ArgKind::String},
    {"camera", ArgKind::Int},           {"src_target", ArgKind::Int},
    {"aux_target", ArgKind::Int},       {"deform_effect", ArgKind::Int},
    {"width", ArgKind::Int},            {"max_amplitude", ArgKind::Float},
    {"ctrl", ArgKind::Controller},      {"time_period", ArgKind::Int},
    {"space_period", ArgKind::Float},   {"x_shift", ArgKind::Float},
    {"y_shift", ArgKind::Float},        {"color", ArgKind::Int},
    {"blend", ArgKind::Int},            {"stencilop", ArgKind::Int},
    {"texture", ArgKind::String},       {"density", ArgKind::Int},
    {"scale_ctrl", ArgKind::Controller}, {"x_ctrl", ArgKind::Controller},
    {"y_ctrl", ArgKind::Controller},    {"rotation_ctrl", ArgKind::Controller},
    {"mark", ArgKind::String},          {"multiplier", ArgKind::Int},
}};

// The arguments with their defaults; an empty optional is an argument not given.
// Controller arguments hold the controller's text form. "ctrl" and "scale_ctrl" share
// one slot, ctrl.
struct CommandArgs {
  std::string command;
  int32_t time = 0;
  std::optional<std::string> effect;
  int32_t channel = -1;
  int32_t target = -1;
  int32_t enable = 1;
  std::optional<std::string> script;
  int32_t timeBase = 0;
  int32_t duration = -1;
  std::optional<std::string> scene;
  int32_t camera = 0;
  int32_t srcTarget = -1;
  int32_t auxTarget = -1;
  int32_t deformEffect = 0;
  int32_t width = 20;
  float maxAmplitude = 0.01f;
  std::optional<std::string> ctrl;
  int32_t timePeriod = 2000;
  float spacePeriod = 0.1f;
  float xShift = 0.1f;
  float yShift = 0.3f;
  int32_t color = -1;
  int32_t blend = 2;
  int32_t stencilop = -1;
  std::optional<std::string> texture;
  int32_t density = 0;
  std::optional<std::string> xCtrl;
  std::optional<std::string> yCtrl;
  std::optional<std::string> rotationCtrl;
  std::optional<std::string> mark;
  int32_t multiplier = 1;
};

using ArgValue = std::variant<int32_t, float, std::string>;

// Sets one argument by keyword. Int takes an int32_t; Float a float or an int32_t;
// String and Controller a string. False for an unknown keyword or a value of the wrong
// kind. Applied in table order, "scale_ctrl" wins over "ctrl".
bool SetCommandArg(CommandArgs& args, std::string_view keyword, const ArgValue& value);

struct CheckedCommand {
  int32_t id = 0;
  ParamList params;
};

// Checks the arguments in order and builds the command's id and values; throws kes::Error
// with the first failing check's message ("'channel' required", "Valid 'color' required",
// "Unrecognized command", ...).
CheckedCommand CheckCommandArgs(const CommandArgs& args);

// Checks, creates the command (an Animate creates its effect now and may throw
// "Unsupported effect ..." or the effect's own message), sets a non-empty mark and
// inserts it. Nothing is inserted when it throws.
void CreateCommand(const CommandArgs& args, Timeline& timeline);
void CreateCommand(const CommandArgs& args);  // into TheTimeline()

}  // namespace kes

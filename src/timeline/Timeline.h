#pragma once
// The timeline: the command list in execution order with the cursor on the first command
// not yet run, and the channel table whose active, enabled entries are drawn each frame.
//
// The list is doubly linked and indexed so that a frame costs in proportion to the
// commands that fall due, are cancelled or are inserted, never to the list's length:
// cancelled commands are queued for the purge, marks and times have their own indexes,
// and the insertion point is found through the commands that are later in time than all
// commands before them (in a list written in time order, the first of each time).
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "timeline/Command.h"
#include "timeline/Effect.h"
#include "timeline/Param.h"

namespace kes {

struct Channel {
  bool active = false;    // an effect was started here and has not ended or been cleared
  bool enabled = true;    // drawn when active
  Effect* effect = nullptr;  // owned by the Animate command that created it
};

class Timeline {
 public:
  static constexpr int32_t kClearedTargetSlots = 5;  // ClearChannels re-enables slots 0..4

  Timeline();
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // The command factory (see Command.h).
  static std::unique_ptr<Command> MakeCommand(int32_t id, int32_t time, const ParamList& params) {
    return kes::MakeCommand(id, time, params);
  }

  // Appends the commands of a command file in file order and puts the cursor on the
  // first command. All or nothing: on "Damaged data" or a constructor's message nothing
  // is added.
  void LoadCommandFile(std::span<const uint8_t> bytes);
  // Appends one command at the end of the list (file order), cursor unchanged.
  void AppendCommand(std::unique_ptr<Command> command);

  // Adds a command created at run time before the first command later than it. A time
  // before frameTime is raised to frameTime; the command always runs and no command
  // that has run is run again.
  void InsertCommand(std::unique_ptr<Command> command);

  // Runs the commands at the cursor while their time is <= now: writes the log text,
  // executes unless cancelled, advances.
  void RunDue(int32_t now);
  // Deletes the commands cancelled since the last purge, moving the cursor off them.
  void PurgeCancelled();
  // Draws the active, enabled channels from the last to the first; an effect whose end
  // time has come is released and its channel cleared instead.
  void DrawChannels(int32_t now);
  // The cursor is at the end and no channel is active.
  bool IsFinished() const;

  // Cancel every command with this mark (exact match), or with a time before now,
  // whether it has run or not.
  void CancelByMark(const std::string& mark);
  void ReleaseOld(int32_t now);

  // Every channel, or channel i when it exists, becomes {inactive, enabled}; the effect
  // pointer stays. ClearChannels also enables clearing of target slots 0..4.
  void ClearChannels();
  void ClearChannel(int32_t i);
  // Frees the channel table, then deletes every command (and with them their effects).
  void ClearCommands();

  // ---- Used by the commands ----
  // Grows the table to channel + 1 entries if needed and shows effect there (active).
  void ShowOnChannel(int32_t channel, Effect* effect);
  // Sets the enabled flag of an existing channel; others are ignored.
  void SetChannelEnabled(int32_t channel, bool enable);
  // The effect pointer of an existing channel, or none.
  Effect* EffectOn(int32_t channel) const;

  // ---- Inspection ----
  const std::vector<Channel>& Channels() const { return channels_; }
  size_t CommandCount() const { return count_; }
  const Command* Cursor() const { return next_; }  // none at the end
  bool AnyCancelled() const { return anyCancelled_; }
  std::vector<const Command*> Commands() const;  // in list order

 private:
  friend class Command;
  friend class Effect;

  void Link(Command* c, Command* before);  // before == nullptr: at the end
  void Unlink(Command* c);
  void Cancel(Command* c);
  void IndexMark(Command* c);
  void UnindexMark(Command* c);
  void Remark(Command* c, std::string mark);
  void SetChannelEffect(Channel& channel, Effect* effect);
  void ForgetEffect(Effect* effect);
  void FreeChannels();

  Command* head_ = nullptr;
  Command* tail_ = nullptr;
  Command* next_ = nullptr;
  size_t count_ = 0;
  std::vector<Channel> channels_;
  bool anyCancelled_ = false;

  std::vector<Command*> cancelled_;                      // waiting for the purge
  std::multimap<int32_t, Command*> byTime_;              // commands not cancelled
  std::unordered_map<std::string, Command*> byMark_;     // heads of per-mark lists, not cancelled
  std::map<int32_t, Command*> records_;                  // prefix maxima of the list by time
};

// The one timeline of the program.
Timeline& TheTimeline();

}  // namespace kes

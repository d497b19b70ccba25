/*
 * Drives a headless window by pushing made-up SDL events into the queue and pumping them, then
 * looks at the handlers' records and at the pump's result, which is false once the window should
 * quit. The fixture makes a new window for each test and resets the global Esc flag. Events must
 * be pushed before the pump that is to see them.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Window.h"

namespace kes {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
    window_ = std::make_unique<Window>("test", 32, 32, true);
    window_->SetHandlers({[this](bool a) { activations_.push_back(a); }, [this] { ++paints_; }, nullptr});
    // Events from creating the window are drained here and their records dropped, so the tests
    // count just what they push themselves.
    window_->PumpMessages();
    activations_.clear();
    paints_ = 0;
    escapeQuits = true;
  }
  void TearDown() override {
    window_.reset();
    escapeQuits = true;
  }


 public:
  // Public because the lambdas in QuitRequests call it through a WindowTest reference, which
  // protected access would refuse even inside a derived test.
  void PushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(window_->Handle());
    SDL_PushEvent(&e);
  }
  void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }

 protected:
  std::unique_ptr<Window> window_;
  std::vector<bool> activations_;
  int paints_ = 0;
};

}  // namespace

TEST_F(WindowTest, HeadlessWindowIsNeverFullScreen) { EXPECT_FALSE(window_->Fullscreen()); }

TEST_F(WindowTest, ExposeFocusAndMinimise) {
  PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  EXPECT_TRUE(window_->PumpMessages());
  EXPECT_EQ(paints_, 1);
  // Losing the focus and being minimised report one deactivation between them, not two; coming
  // back likewise gives one activation.
  EXPECT_EQ(activations_, std::vector<bool>{false});
  EXPECT_TRUE(window_->IsMinimized());
  EXPECT_FALSE(window_->HasFocus());
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(window_->PumpMessages());
  EXPECT_FALSE(window_->IsMinimized());
  EXPECT_EQ(activations_, (std::vector<bool>{false, true}));
}

TEST_F(WindowTest, QuitRequests) {
  struct Case {
    const char* what;
    std::function<void(WindowTest&)> push;
    bool escapeQuitsFlag;
    bool quits;
  } cases[] = {
      {"close", [](WindowTest& t) { t.PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }, true, true},
      {"Alt+F4", [](WindowTest& t) { t.PushKey(SDLK_F4, KMOD_LALT); }, false, true},
      {"Esc", [](WindowTest& t) { t.PushKey(SDLK_ESCAPE); }, true, true},
      {"Esc after input is defined", [](WindowTest& t) { t.PushKey(SDLK_ESCAPE); }, false, false},
      {"F4", [](WindowTest& t) { t.PushKey(SDLK_F4); }, true, false},
      {"quit event", [](WindowTest&) {
         SDL_Event e{};
         e.type = SDL_QUIT;
         SDL_PushEvent(&e);
       }, true, true},
  };
  for (const auto& c : cases) {
    // Every case starts with a new window, so an earlier quit can't leak in. The flag is set
    // afterwards because SetUp puts it back to true.
    SetUp();
    escapeQuits = c.escapeQuitsFlag;
    c.push(*this);
    EXPECT_EQ(!window_->PumpMessages(), c.quits) << c.what;
  }
}

TEST_F(WindowTest, PostedQuitIsTakenOnTheNextPump) {
  EXPECT_TRUE(window_->PumpMessages());
  window_->PostQuit(0);
  EXPECT_TRUE(window_->QuitPosted());
  EXPECT_FALSE(window_->PumpMessages());
}

}  // namespace kes

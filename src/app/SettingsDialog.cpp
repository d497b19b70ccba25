#include "app/SettingsDialog.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstdint>

#include "platform/Error.h"
#include "platform/GraphicsDriver.h"

namespace kes {

extern const int kSettingsPictureWidth, kSettingsPictureHeight;
extern const unsigned char kSettingsPicture[];

namespace {

constexpr int kWidth = 560, kHeight = 249;
constexpr float kColumn = 272, kRight = 550, kListX = kColumn + 122, kRow = 28;
const char* kNoModes = "No valid modes found on this adapter.\nPlease try to upgrade your driver.";

}  // namespace

// Owns the window and everything drawn in it, released in reverse order also when the dialog's
// construction fails half way.
struct SettingsDialog::Gui {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  ImGuiContext* imgui = nullptr;
  GLuint picture = 0;
  bool sdlBackend = false, glBackend = false;

  ~Gui() {
    if (context) SDL_GL_MakeCurrent(window, context);
    if (glBackend) ImGui_ImplOpenGL3_Shutdown();
    if (sdlBackend) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext(imgui);
    if (picture) glDeleteTextures(1, &picture);
    if (context) {
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    // What the dialog's window still had queued is not the game's.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
};

SettingsDialog::SettingsDialog(SettingsModel model, bool windowed)
    : model_(std::move(model)), windowed_(windowed), gui_(std::make_unique<Gui>()) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  gui_->window = SDL_CreateWindow("Settings", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!gui_->window) throw Error(std::string("Cannot create the settings window: ") + SDL_GetError());
  gui_->context = SDL_GL_CreateContext(gui_->window);
  if (!gui_->context) throw Error(std::string("Cannot draw the settings window: ") + SDL_GetError());
  KeepGraphicsDriverLoaded();
  SDL_GL_MakeCurrent(gui_->window, gui_->context);
  SDL_GL_SetSwapInterval(1);
  SDL_ShowCursor(SDL_ENABLE);

  gui_->imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Arrows and Space move in the lists, Esc closes an open list.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().WindowRounding = 0;
  gui_->sdlBackend = ImGui_ImplSDL2_InitForOpenGL(gui_->window, gui_->context);
  gui_->glBackend = ImGui_ImplOpenGL3_Init("#version 330");
  if (!gui_->sdlBackend || !gui_->glBackend) throw Error("Cannot draw the settings window: no OpenGL 3.3");

  glGenTextures(1, &gui_->picture);
  glBindTexture(GL_TEXTURE_2D, gui_->picture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSettingsPictureWidth, kSettingsPictureHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, kSettingsPicture);
}

SettingsDialog::~SettingsDialog() = default;

SDL_Window* SettingsDialog::Handle() const { return gui_->window; }

bool SettingsDialog::Run() {
  for (int frame = 0; !done_; ++frame) {
    if (frameHook) frameHook(*this, frame);
    SDL_Event e;
    bool any = false;
    while (!done_ && SDL_PollEvent(&e)) {
      any = true;
      Event(e);
    }
    if (done_) break;
    Frame();
    if (!any && !frameHook) SDL_WaitEventTimeout(nullptr, 30);
  }
  return play_;
}

void SettingsDialog::Finish(bool play) {
  if (play) {
    if (!PlayEnabled()) return;
    SaveDisplaySettings(model_.Settings());
  }
  play_ = play;
  done_ = true;
}

void SettingsDialog::Event(const SDL_Event& e) {
  ImGui_ImplSDL2_ProcessEvent(&e);
  switch (e.type) {
    case SDL_QUIT:
      Finish(false);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) Finish(false);
      break;
    case SDL_MOUSEMOTION:
      mouseX_ = static_cast<float>(e.motion.x);
      mouseY_ = static_cast<float>(e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      mouseX_ = static_cast<float>(e.button.x);
      mouseY_ = static_cast<float>(e.button.y);
      mouseDown_ = e.type == SDL_MOUSEBUTTONDOWN;
      // A click shorter than a frame still counts as held for one.
      if (mouseDown_) mousePressed_ = true;
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      if (e.key.keysym.mod & KMOD_ALT) {
        if (key == SDLK_p) Finish(true);
        if (key == SDLK_e) Finish(false);
        break;
      }
      const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
      if (!enter && key != SDLK_ESCAPE) break;
      if (errorOpen_) {
        closeError_ = true;
      } else if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        Finish(enter);
      } else if (!enter) {
        closeLists_ = true;
      }
      break;
    }
    default:
      break;
  }
}

void SettingsDialog::Note(const std::string& label) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  controls_[label] = {a.x, a.y, b.x, b.y};
}

void SettingsDialog::ListRow(const char* label, float y, const SettingsModel::List& list,
                             const std::function<void(int)>& choose) {
  ImGui::SetCursorPos({kColumn + 10, y + 3});
  ImGui::TextUnformatted(label);
  ImGui::SetCursorPos({kListX, y});
  ImGui::SetNextItemWidth(kRight - 10 - kListX);
  const std::string id = std::string("##") + label;
  const char* preview = list.items.empty() ? "" : list.items[list.selected].c_str();
  const bool open = ImGui::BeginCombo(id.c_str(), preview);
  Note(label);
  if (!open) return;
  for (int i = 0; i < static_cast<int>(list.items.size()); ++i) {
    if (ImGui::Selectable(list.items[i].c_str(), i == list.selected)) choose(i);
    Note(std::string(label) + "/" + list.items[i]);
  }
  ImGui::EndCombo();
}

// A button whose first letter is underlined, as its Alt shortcut.
static bool MnemonicButton(const char* label, ImVec2 size) {
  const bool pressed = ImGui::Button(label, size);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 text = ImGui::CalcTextSize(label);
  const char first[2] = {label[0], 0};
  const float x = a.x + (b.x - a.x - text.x) * 0.5f, y = a.y + (b.y - a.y + text.y) * 0.5f;
  ImGui::GetWindowDrawList()->AddLine({x, y}, {x + ImGui::CalcTextSize(first).x, y},
                                      ImGui::GetColorU32(ImGuiCol_Text));
  return pressed;
}

void SettingsDialog::Frame() {
  SDL_GL_MakeCurrent(gui_->window, gui_->context);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // The pointer as the dialog's own events place it (also for events a test sends).
  io.MousePos = mouseX_ < 0 ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(mouseX_, mouseY_);
  io.MouseDown[0] = mouseDown_ || mousePressed_;
  mousePressed_ = false;
  ImGui::NewFrame();
  if (closeLists_ && ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
  closeLists_ = false;

  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("Settings", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::SetCursorPos({10, 10});
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gui_->picture)),
               {static_cast<float>(kSettingsPictureWidth), static_cast<float>(kSettingsPictureHeight)});

  // The group "Display mode": a frame with its title in the top line.
  const ImVec2 origin = ImGui::GetWindowPos();
  const float top = 17, bottom = top + 14 + 4 * kRow;
  const ImVec2 title = ImGui::CalcTextSize("Display mode");
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 line = ImGui::GetColorU32(ImGuiCol_Border);
  const float tx = origin.x + kColumn + 10, ty = origin.y + top;
  draw->AddLine({origin.x + kColumn, ty}, {tx - 3, ty}, line);
  draw->AddLine({tx + title.x + 3, ty}, {origin.x + kRight, ty}, line);
  draw->AddLine({origin.x + kColumn, ty}, {origin.x + kColumn, origin.y + bottom}, line);
  draw->AddLine({origin.x + kRight, ty}, {origin.x + kRight, origin.y + bottom}, line);
  draw->AddLine({origin.x + kColumn, origin.y + bottom}, {origin.x + kRight, origin.y + bottom}, line);
  ImGui::SetCursorPos({kColumn + 10, top - title.y * 0.5f});
  ImGui::TextUnformatted("Display mode");

  const float first = top + 12;
  ListRow("Resolution", first, model_.Resolutions(), [this](int i) { model_.ChooseResolution(i); });
  ListRow("Bit Depth", first + kRow, model_.Depths(), [this](int i) { model_.ChooseDepth(i); });
  ListRow("Refresh Rate", first + 2 * kRow, model_.Rates(), [this](int i) { model_.ChooseRate(i); });
  ListRow("FS Antialiasing", first + 3 * kRow, model_.Antialiasing(),
          [this](int i) { model_.ChooseAntialiasing(i); });
  const SettingsModel::List window{{"Full screen", "Windowed"}, windowed_ ? 1 : 0};
  ListRow("Window", bottom + 10, window, [this](int i) { windowed_ = i == 1; });

  const ImVec2 button{80, 24};
  ImGui::SetCursorPos({kRight - 2 * button.x - 10, static_cast<float>(kHeight) - 10 - button.y});
  ImGui::BeginDisabled(!PlayEnabled());
  if (MnemonicButton("Play", button)) Finish(true);
  ImGui::EndDisabled();
  Note("Play");
  ImGui::SameLine(0, 10);
  if (MnemonicButton("Exit", button)) Finish(false);
  Note("Exit");

  if (!PlayEnabled() && !errorShown_) {
    ImGui::OpenPopup("Error!");
    errorShown_ = true;
  }
  errorOpen_ = false;
  if (ImGui::BeginPopupModal("Error!", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    errorOpen_ = true;
    ImGui::TextUnformatted(kNoModes);
    if (ImGui::Button("OK", {80, 0}) || closeError_) {
      ImGui::CloseCurrentPopup();
      errorOpen_ = false;
    }
    Note("OK");
    ImGui::EndPopup();
  }
  closeError_ = false;
  ImGui::End();

  ImGui::Render();
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(gui_->window);
}

}  // namespace kes

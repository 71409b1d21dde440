// Keyboard and joypad: the kit's own held-state tables, fed only by events.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <algorithm>
#include <iterator>

namespace kit {

namespace {

// The pairs are searched from both ends, by FromSdlScancode and ToSdlScancode. No code appears
// twice on either side, so each lookup undoes the other for keys in the table.
struct KeyName {
  int scanCode;  // DirectInput
  SDL_Scancode sdl;
};

// A standard 104-key keyboard.
constexpr KeyName kKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE},    {0x02, SDL_SCANCODE_1},           {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},         {0x05, SDL_SCANCODE_4},           {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},         {0x08, SDL_SCANCODE_7},           {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},         {0x0B, SDL_SCANCODE_0},           {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},    {0x0E, SDL_SCANCODE_BACKSPACE},   {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},         {0x11, SDL_SCANCODE_W},           {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},         {0x14, SDL_SCANCODE_T},           {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},         {0x17, SDL_SCANCODE_I},           {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},         {0x1A, SDL_SCANCODE_LEFTBRACKET}, {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN},    {0x1D, SDL_SCANCODE_LCTRL},       {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},         {0x20, SDL_SCANCODE_D},           {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},         {0x23, SDL_SCANCODE_H},           {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},         {0x26, SDL_SCANCODE_L},           {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE}, {0x29, SDL_SCANCODE_GRAVE},      {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH}, {0x2C, SDL_SCANCODE_Z},           {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},         {0x2F, SDL_SCANCODE_V},           {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},         {0x32, SDL_SCANCODE_M},           {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},    {0x35, SDL_SCANCODE_SLASH},       {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY}, {0x38, SDL_SCANCODE_LALT},      {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},  {0x3B, SDL_SCANCODE_F1},          {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},        {0x3E, SDL_SCANCODE_F4},          {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},        {0x41, SDL_SCANCODE_F7},          {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},        {0x44, SDL_SCANCODE_F10},         {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK}, {0x47, SDL_SCANCODE_KP_7},       {0x48, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_KP_9},      {0x4A, SDL_SCANCODE_KP_MINUS},    {0x4B, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},      {0x4D, SDL_SCANCODE_KP_6},        {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_KP_1},      {0x50, SDL_SCANCODE_KP_2},        {0x51, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_KP_0},      {0x53, SDL_SCANCODE_KP_PERIOD},   {0x57, SDL_SCANCODE_F11},
    {0x58, SDL_SCANCODE_F12},       {0x9C, SDL_SCANCODE_KP_ENTER},    {0x9D, SDL_SCANCODE_RCTRL},
    {0xB5, SDL_SCANCODE_KP_DIVIDE}, {0xB7, SDL_SCANCODE_PRINTSCREEN}, {0xB8, SDL_SCANCODE_RALT},
    {0xC5, SDL_SCANCODE_PAUSE},     {0xC7, SDL_SCANCODE_HOME},        {0xC8, SDL_SCANCODE_UP},
    {0xC9, SDL_SCANCODE_PAGEUP},    {0xCB, SDL_SCANCODE_LEFT},        {0xCD, SDL_SCANCODE_RIGHT},
    {0xCF, SDL_SCANCODE_END},       {0xD0, SDL_SCANCODE_DOWN},        {0xD1, SDL_SCANCODE_PAGEDOWN},
    {0xD2, SDL_SCANCODE_INSERT},    {0xD3, SDL_SCANCODE_DELETE},      {0xDB, SDL_SCANCODE_LGUI},
    {0xDC, SDL_SCANCODE_RGUI},      {0xDD, SDL_SCANCODE_APPLICATION},
};
// Catches a row lost or added by accident, though not a wrong code inside a row. Each scanCode
// also indexes the 256-entry held and tapped arrays, so it has to stay within 0..255.
static_assert(std::size(kKeys) == 104);

// ReadInputMask looks these up in the held and tapped tables. Each must also have a row in kKeys,
// since a key without one is dropped in HandleEvent and would read as up.
constexpr int kScanLeft = 0xCB, kScanRight = 0xCD, kScanPad4 = 0x4B, kScanPad6 = 0x4D, kScanX = 0x2D;
constexpr int kMaskLeft = 0x02, kMaskRight = 0x04, kMaskConfirm = 0x20;
// SDL axes run from -32768 to 32767, and 32768 / 4 = 8192. The comparisons are strict, so a stick
// at exactly 8192 or -8192 still counts as centred.
constexpr int kStickDeadZone = 8192;  // a quarter of the stick's travel
constexpr int kConfirmButton = 1;     // the second button

// Gives -1 for a key outside the table, which the caller must test for before using the result as
// an array index.
int FromSdlScancode(SDL_Scancode code) {
  for (const KeyName& key : kKeys) {
    if (key.sdl == code) return key.scanCode;
  }
  return -1;
}

// The stick's position now, for when its motion events were not seen.
void ReadPadAxis() {
  // SDL answers from its own cached state here, so after a spell without joystick updates
  // SDL_JoystickUpdate has to run first, as in WaitWhileInactive.
  Input& input = Kit().input;
  if (!input.joystick) return;
  input.padAxisX = input.controller ? SDL_GameControllerGetAxis(input.controller, SDL_CONTROLLER_AXIS_LEFTX)
                                    : SDL_JoystickGetAxis(input.joystick, 0);
}

// Takes a device index, which is what SDL puts in an added event. Later events carry the instance
// id instead, so that is what padId stores for matching them.
void OpenJoypad(int deviceIndex) {
  Input& input = Kit().input;
  if (input.joystick) return;  // only the first one counts
  if (SDL_IsGameController(deviceIndex)) {
    input.controller = SDL_GameControllerOpen(deviceIndex);
    // This joystick pointer is borrowed from the controller and is not closed separately; see
    // CloseJoypad.
    input.joystick = input.controller ? SDL_GameControllerGetJoystick(input.controller) : nullptr;
  }
  if (!input.joystick) input.joystick = SDL_JoystickOpen(deviceIndex);  // raw, when its mapping fails
  if (!input.joystick) return;
  input.padId = SDL_JoystickInstanceID(input.joystick);
  ReadPadAxis();  // its stick may already be pushed
  // A button already down when the pad is opened counts as held but not as a fresh tap, so it
  // stops reading as soon as its release arrives.
  input.padButtonHeld = input.controller
                            ? SDL_GameControllerGetButton(input.controller, SDL_CONTROLLER_BUTTON_B) != 0
                            : SDL_JoystickGetButton(input.joystick, kConfirmButton) != 0;
  input.padButtonTapped = false;
  const char* name = SDL_JoystickName(input.joystick);
  LogLine("Joypad: %s (%s)", name ? name : "unnamed",
          input.controller ? "game controller" : "joystick");
}

// A release leaves the tap flag alone. When press and release are drained in one go, the button
// therefore still reads as down until EndInputFrame.
void SetPadButton(bool down) {
  Input& input = Kit().input;
  input.padButtonHeld = down;
  if (down) input.padButtonTapped = true;
}

// SDL reports a mapped pad through both its joystick and its controller events. Only one family is
// heeded, depending on how the pad was opened; otherwise raw button 1 and the mapped B button
// could both drive the confirm state.
void HandleJoypadEvent(const SDL_Event& event) {
  Input& input = Kit().input;
  const bool controller = input.controller != nullptr;
  switch (event.type) {
    case SDL_JOYDEVICEADDED:
      OpenJoypad(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      if (event.jdevice.which == input.padId) {
        CloseJoypad();
        // Another pad may have been plugged in all along and ignored while this one was open, so
        // the remaining devices are tried in order until one opens.
        for (int i = 0; i < SDL_NumJoysticks() && !input.joystick; ++i) OpenJoypad(i);
      }
      break;
    case SDL_JOYAXISMOTION:
      if (!controller && event.jaxis.which == input.padId && event.jaxis.axis == 0) {
        input.padAxisX = event.jaxis.value;
      }
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (!controller && event.jbutton.which == input.padId && event.jbutton.button == kConfirmButton) {
        SetPadButton(event.type == SDL_JOYBUTTONDOWN);
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (controller && event.caxis.which == input.padId && event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        input.padAxisX = event.caxis.value;
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (controller && event.cbutton.which == input.padId && event.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
        SetPadButton(event.type == SDL_CONTROLLERBUTTONDOWN);
      }
      break;
    default:
      break;
  }
}

// Minimized and unfocused are tracked separately because either alone makes the window inactive. A
// window restored without focus keeps WaitWhileInactive waiting until the focus event comes too.
void HandleWindowEvent(const SDL_WindowEvent& event) {
  Input& input = Kit().input;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      input.closed = true;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      input.minimized = true;
      ForgetHeldInput();
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      input.minimized = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      input.unfocused = true;
      ForgetHeldInput();  // a key released elsewhere would otherwise stick
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      input.unfocused = false;
      break;
    default:
      break;
  }
}

}  // namespace

// A linear search of the same table in the other direction.
SDL_Scancode ToSdlScancode(int scanCode) {
  for (const KeyName& key : kKeys) {
    if (key.scanCode == scanCode) return key.sdl;
  }
  return SDL_SCANCODE_UNKNOWN;
}

void HandleEvent(const SDL_Event& event) {
  Input& input = Kit().input;
  switch (event.type) {
    case SDL_QUIT:
      input.closed = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int code = FromSdlScancode(event.key.keysym.scancode);
      // Without this exit, an unlisted key would index held and tapped at -1.
      if (code < 0) break;
      const bool down = event.type == SDL_KEYDOWN;
      input.held[code] = down;
      // Auto-repeat arrives as further key-down events and sets this again, which changes no
      // reading while the key is held.
      if (down) input.tapped[code] = true;
      break;
    }
    default:
      HandleJoypadEvent(event);
      break;
  }
}

// Each input query calls this first, so a reading reflects the events queued up to that moment.
// Before the kit is running, nothing is polled and the tables stay as they are.
void TakeInEvents() {
  if (!Kit().running) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

// While joypad events are on, SDL wakes every millisecond to poll the pads, even inside
// SDL_WaitEvent. They are of no use in the background, so they are off for the wait; the
// pads are looked at afresh when it ends.
void WaitWhileInactive() {
  Input& input = Kit().input;
  // SDL_QUERY returns the current setting without changing it, so that the caller's own choice can
  // be put back after the wait.
  const int joystickEvents = SDL_JoystickEventState(SDL_QUERY);
  const int controllerEvents = SDL_GameControllerEventState(SDL_QUERY);
  SDL_JoystickEventState(SDL_IGNORE);
  SDL_GameControllerEventState(SDL_IGNORE);
  // The flags change only through HandleEvent below, so the condition is tested again after each
  // event. A close request ends the wait even if the window is still in the background.
  while (!input.closed && (input.minimized || input.unfocused)) {
    SDL_Event event;
    // SDL_WaitEvent returns 0 on an error; leaving the loop then avoids spinning on a failing
    // call.
    if (!SDL_WaitEvent(&event)) break;
    HandleEvent(event);
  }
  SDL_JoystickEventState(joystickEvents);
  SDL_GameControllerEventState(controllerEvents);
  // The update must come before ReadPadAxis, which would otherwise pick up the position cached
  // before the wait.
  SDL_JoystickUpdate();
  ReadPadAxis();
}

// Taps are cleared along with held keys because KeyReads accepts either one. The stick position is
// left alone, as it is a level that can be read again rather than a press awaiting its release.
void ForgetHeldInput() {
  Input& input = Kit().input;
  std::fill(std::begin(input.held), std::end(input.held), false);
  std::fill(std::begin(input.tapped), std::end(input.tapped), false);
  input.padButtonHeld = false;
  input.padButtonTapped = false;
}

// Ends the life of taps but not of held keys. For a key pressed and released between two reads,
// held is false and tapped is true, so IsKeyDown gives 1 until this runs and 0 afterwards.
void EndInputFrame() {
  Input& input = Kit().input;
  std::fill(std::begin(input.tapped), std::end(input.tapped), false);
  input.padButtonTapped = false;
}

// Closing the controller also releases the joystick obtained from it, so exactly one of the two is
// closed. Clearing the pointers lets OpenJoypad accept another pad, and zeroing the axis keeps a
// stick that was pushed at unplugging from carrying over. With no pad open, only the fields are
// reset.
void CloseJoypad() {
  Input& input = Kit().input;
  if (input.controller) {
    SDL_GameControllerClose(input.controller);
  } else if (input.joystick) {
    SDL_JoystickClose(input.joystick);
  }
  input.controller = nullptr;
  input.joystick = nullptr;
  input.padId = -1;
  input.padAxisX = 0;
  input.padButtonHeld = false;
  input.padButtonTapped = false;
}

}  // namespace kit

using kit::Kit;

// Does no range check: the caller must pass 0..255, as IsKeyDown ensures and the scan code
// constants satisfy.
static bool KeyReads(int scanCode) {
  const kit::Input& input = Kit().input;
  return input.held[scanCode] || input.tapped[scanCode];
}

int IsKeyDown(int scanCode) {
  if (scanCode < 0 || scanCode > 255) return 0;
  kit::TakeInEvents();
  return KeyReads(scanCode) ? 1 : 0;
}

// The chosen sources are combined with OR, so opposite directions can both be set: the left arrow
// with the stick at 10000 gives 0x02 | 0x04 = 0x06. Events are taken in even when source selects
// nothing.
int ReadInputMask(int source) {
  kit::TakeInEvents();
  int mask = 0;
  if (source & 0x1000) {
    if (KeyReads(kit::kScanLeft) || KeyReads(kit::kScanPad4)) mask |= kit::kMaskLeft;
    if (KeyReads(kit::kScanRight) || KeyReads(kit::kScanPad6)) mask |= kit::kMaskRight;
    if (KeyReads(kit::kScanX)) mask |= kit::kMaskConfirm;
  }
  const kit::Input& input = Kit().input;
  // The joystick pointer is set for raw joysticks and game controllers alike, so this one test
  // covers both.
  if ((source & 0x0001) && input.joystick) {
    // At -9000 the left bit is set; at -8000 neither direction is.
    if (input.padAxisX < -kit::kStickDeadZone) mask |= kit::kMaskLeft;
    if (input.padAxisX > kit::kStickDeadZone) mask |= kit::kMaskRight;
    if (input.padButtonHeld || input.padButtonTapped) mask |= kit::kMaskConfirm;
  }
  return mask;
}

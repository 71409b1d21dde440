// Hooks for tests that drive the real kit in-process; the game never includes this.
#pragma once

// Called at the end of every PresentFrame with the number of presents so far (1 for the first).
void KitTestSetPresentHook(void (*hook)(int presentCount, void* user), void* user);

// Feeds a key press or release, by DirectInput scan code, as if it came from the keyboard.
void KitTestInjectKey(int scanCode, int down);

// Copies the back buffer as 8-bit RGB rows (width * height * 3 bytes); -1 when there is none or the size differs.
int KitTestReadBackBuffer(unsigned char* rgb, int width, int height);

// Feeds the window's focus change (1 gained, 0 lost) through the window's event path.
void KitTestInjectFocus(int focused);

// Feeds a click on the window's close box.
void KitTestInjectClose();

// Plugs in a virtual joypad: a game controller SDL has a mapping for (gameController 1) or a
// raw joystick (0); it becomes the first joypad if none is open. 0, or -1 when it cannot.
int KitTestAttachJoypad(int gameController);

// Moves the virtual joypad's horizontal stick (-32768..32767) and its second button (1 down).
int KitTestSetJoypad(int axisX, int secondButtonDown);

// Unplugs the virtual joypad.
void KitTestDetachJoypad();

// How PresentFrame paces: 0 still measuring, 1 the display's vsync, 2 the clock.
int KitTestPacingMode();

// Seeds the kit's random numbers, so that a run can be replayed.
void KitTestSeedRandom(unsigned seed);

// 1: PresentFrame shows the frame without waiting for the next one (runs as fast as it can).
void KitTestSetUnpaced(int unpaced);

// An image's size; -1 for a bad handle.
int KitTestImageSize(int image, int* width, int* height);

// Copies an image's pixels as 0xAARRGGBB words (width * height of them), the top byte the
// coverage the transparency flag draws with; -1 for a bad handle or a size that differs.
int KitTestReadImage(int image, unsigned* argb, int width, int height);

// Copies what the window shows, as 8-bit RGB rows, where the kit fills the window's own surface
// (as with SDL's dummy driver); -1 elsewhere or when the size differs.
int KitTestReadWindow(unsigned char* rgb, int width, int height);

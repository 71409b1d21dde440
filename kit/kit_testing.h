// Hooks for tests that drive the real kit in-process; the game never includes this.
#pragma once

// Called at the end of every PresentFrame with the number of presents so far (1 for the first).
void KitTestSetPresentHook(void (*hook)(int presentCount, void* user), void* user);

// Feeds a key press or release, by DirectInput scan code, as if it came from the keyboard.
void KitTestInjectKey(int scanCode, int down);

// Copies the back buffer as 8-bit RGB rows (width * height * 3 bytes); -1 when there is none or the size differs.
int KitTestReadBackBuffer(unsigned char* rgb, int width, int height);

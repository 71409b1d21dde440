// The platform kit: window, images, drawing, input, pacing and random numbers.
// Every operation returns 0 on success and -1 on failure, or a handle (0 or more).
#pragma once

using HINSTANCE = void*;  // unused module handle, kept for the entry point's shape
using LPSTR = char*;      // command-line text

int ChangeWindowMode(int windowed);                 // 1: a window, 0: full screen; before InitializeRuntime
int SetScreenMode(int width, int height, int colorBits, int refreshRate);  // colorBits 16 or 32
int SetWindowTitle(const char* title);              // UTF-8; before InitializeRuntime
int InitializeRuntime();                            // opens the window; -1 if it cannot (or another copy runs)
int SelectDrawTarget(int target);                   // -2: the back buffer
int LoadImageFile(const char* path, int flags);     // PNG or BMP; handle, or -1; takes the current colour key
int SetColorKey(int red, int green, int blue);      // transparent colour for later loads; black by default
int DrawImage(int x, int y, int image, int transparent);  // whole image 1:1 at (x, y)
int DrawImageRegion(int dx, int dy, int sx, int sy, int width, int height,
                    int image, int transparent, int mirror);  // one rectangle of an image at (dx, dy)
int PresentFrame();                                 // shows the back buffer and waits for the next frame
int PumpMessages();                                 // handles window events; -1 once the window is closed
int IsKeyDown(int scanCode);                        // 1 while the key with that scan code is held
int ReadInputMask(int source);                      // 0x1001: keyboard and first joypad; 0x02 left, 0x04 right, 0x20 confirm
int RandomUpTo(int n);                              // uniform in 0..n
int ShutdownRuntime();                              // releases images, window and lock

// Supplied by the game; the kit's main() calls it and returns its result as the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The confirm button, read anew at every call as every test of the mask is.
#pragma once

#include "game/constants.h"
#include "kit/kit.h"

inline bool ConfirmDown() { return (ReadInputMask(kInputSource) & kInputConfirm) != 0; }

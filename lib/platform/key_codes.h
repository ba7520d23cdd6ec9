// The key codes of the PC keyboard that the programs act on.
#pragma once

#include <cstdint>

#include "base/orb_types.h"

// Scan codes of the extended keys (KeyCode::extended == 1).
inline constexpr uint16_t kScanF1 = 59;
inline constexpr uint16_t kScanHome = 71;
inline constexpr uint16_t kScanUp = 72;
inline constexpr uint16_t kScanPgUp = 73;
inline constexpr uint16_t kScanLeft = 75;
inline constexpr uint16_t kScanRight = 77;
inline constexpr uint16_t kScanEnd = 79;
inline constexpr uint16_t kScanDown = 80;
inline constexpr uint16_t kScanPgDn = 81;
inline constexpr uint16_t kScanIns = 82;
inline constexpr uint16_t kScanDel = 83;
inline constexpr uint16_t kScanCtrlLeft = 115;
inline constexpr uint16_t kScanCtrlRight = 116;
inline constexpr uint16_t kScanCtrlEnd = 117;
inline constexpr uint16_t kScanCtrlPgDn = 118;
inline constexpr uint16_t kScanCtrlHome = 119;
inline constexpr uint16_t kScanCtrlPgUp = 132;

// Character codes of the keys the editors act on (KeyCode::extended == 0).
inline constexpr uint16_t kCharCtrlD = 4;
inline constexpr uint16_t kCharBackspace = 8;
inline constexpr uint16_t kCharCtrlEnter = 10;
inline constexpr uint16_t kCharCtrlK = 11;
inline constexpr uint16_t kCharEnter = 13;
inline constexpr uint16_t kCharEsc = 27;
inline constexpr uint16_t kCharPlus = 43;
inline constexpr uint16_t kCharCtrlBackspace = 127;

// Ctrl-C and Ctrl-Break: code 3 with the extended flag.
inline constexpr KeyCode kKeyBreak{3, 1};

// Not a key: the terminal changed its size while a picture was shown.
inline constexpr KeyCode kKeyResize{0x1FF, 1};

inline constexpr KeyCode extended_key(uint16_t scan) { return KeyCode{scan, 1}; }
inline constexpr KeyCode char_key(uint16_t ch) { return KeyCode{ch, 0}; }

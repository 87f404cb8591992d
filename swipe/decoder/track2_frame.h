// Track 2's frame, once for every reader of it (the sweep, the second reading, the track2 tool's
// checks and its plot):
//   a character  5 bits: 4 data bits, least significant first, then the bit that makes the
//                number of ones odd; shown as '0' + its value ('0'..'9', ':', ';', '<', '=',
//                '>', '?')
//   a card       the start sentinel ';', digits and the separator '=', the end sentinel '?',
//                then the LRC character: each of its data bits makes its column's ones even over
//                the characters from the start sentinel to the end sentinel, and it has odd
//                parity of its own
//   a repair     one wrong bit that parity and the LRC both point at: the character that fails
//                parity, in the column the LRC finds wrong; with no LRC column wrong, its parity
//                bit
#pragma once

namespace swipe {
namespace track2 {

constexpr int kCharBits = 5;
constexpr int kStartValue = 11;      // ';'
constexpr int kSeparatorValue = 13;  // '='
constexpr int kEndValue = 15;        // '?'

// The value of the character whose 5 bits ("0"/"1") start at `bits`.
inline int CharValue(const char* bits) {
  return (bits[0] == '1') | (bits[1] == '1') << 1 | (bits[2] == '1') << 2 | (bits[3] == '1') << 3;
}

// Whether the 5 bits at `bits` hold an odd number of ones, as every character does.
inline bool OddParity(const char* bits) {
  const int ones = (bits[0] == '1') + (bits[1] == '1') + (bits[2] == '1') + (bits[3] == '1') + (bits[4] == '1');
  return ones % 2 == 1;
}

// A character's bits, as the card holds them (NUL-terminated).
struct CharacterBits {
  char bits[kCharBits + 1];
};

constexpr CharacterBits BitsOf(int value) {
  CharacterBits c{};
  int ones = 0;
  for (int j = 0; j < 4; ++j) {
    const bool one = ((value >> j) & 1) != 0;
    ones += one ? 1 : 0;
    c.bits[j] = one ? '1' : '0';
  }
  c.bits[4] = ones % 2 == 0 ? '1' : '0';
  c.bits[kCharBits] = '\0';
  return c;
}

constexpr CharacterBits kStartSentinel = BitsOf(kStartValue);  // "11010"
constexpr CharacterBits kEndSentinel = BitsOf(kEndValue);      // "11111"

// Whether the 5 bits at `bits` are those of `c`.
inline bool BitsAre(const char* bits, const CharacterBits& c) {
  for (int j = 0; j < kCharBits; ++j) {
    if (bits[j] != c.bits[j]) return false;
  }
  return true;
}
inline bool IsStartSentinel(const char* bits) { return BitsAre(bits, kStartSentinel); }
inline bool IsEndSentinel(const char* bits) { return BitsAre(bits, kEndSentinel); }

// The character shown for a value, and the characters a card holds between its sentinels.
inline char CharacterOf(int value) { return static_cast<char>('0' + value); }
inline bool IsDataValue(int value) { return value <= 9 || value == kSeparatorValue; }
inline bool IsDataCharacter(char c) { return (c >= '0' && c <= '9') || c == CharacterOf(kSeparatorValue); }

// A text framed as a card: the start sentinel, data characters, the end sentinel.
inline bool IsCardText(const char* text, int length) {
  if (length < 2 || text[0] != CharacterOf(kStartValue) || text[length - 1] != CharacterOf(kEndValue)) return false;
  for (int i = 1; i + 1 < length; ++i) {
    if (!IsDataCharacter(text[i])) return false;
  }
  return true;
}

// The columns (bit j for data bit j) where the LRC character at `lrc` does not make the ones of
// the `chars` characters at `frame` (start sentinel to end sentinel) even.
inline int LrcWrongColumns(const char* frame, int chars, const char* lrc) {
  int columns = CharValue(lrc);
  for (int c = 0; c < chars; ++c) columns ^= CharValue(frame + kCharBits * c);
  return columns;
}

// The bit (0..4) of the one character that fails parity that the single-bit repair flips back,
// or -1 when there is none to flip: `wrongColumns` as LrcWrongColumns gives them (0 when there
// is no LRC character), `lrcParity` whether the LRC character has odd parity (true when there is
// none). A wrong data bit shows in its column; a wrong parity bit in no column.
inline int RepairedColumn(int wrongColumns, bool lrcParity) {
  if (!lrcParity) return -1;
  switch (wrongColumns) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

}  // namespace track2
}  // namespace swipe

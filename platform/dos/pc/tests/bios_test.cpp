// The BIOS keyboard (buffer in the data area, INT 09h through the vector, INT 16h, Ctrl-Break),
// video services and the BIOS data area, equipment and disk parameters.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dos/pc/bios.h"
#include "platform/dos/pc/tests/pc_fixture.h"

namespace dos {
namespace {

using testing::RunOnPc;
using testing::WaitNs;
using testing::WaitTicks;

// Serves both as the owner and as the segment of the handlers these tests register, so a hook's
// address looks like one inside a program.
constexpr uint16_t kPsp = 0x2000;

// INT 16h function 00h takes the oldest word out of the buffer and waits when there is none. The
// scan code comes back in the high byte and the character in the low byte.
uint16_t ReadKey(Pc& pc) {
  Regs r;
  r.ax = 0x0000;
  pc.Int(0x16, r);
  return r.ax;
}

// Function 01h only looks: the zero flag set means an empty buffer. The word is written in both
// cases, so it means something only when the result is true, and the key stays for a later
// ReadKey.
bool KeyWaiting(Pc& pc, uint16_t* word) {
  Regs r;
  r.ax = 0x0100;
  pc.Int(0x16, r);
  *word = r.ax;
  return !r.Zero();
}

// Head is the offset of the next word to read and Tail the offset where the next one goes, both
// within the BIOS data segment. Equal values mean an empty buffer.
uint16_t Head(const Pc& pc) { return pc.mem().Read16(kBdaSeg, kBdaKbdHead); }
uint16_t Tail(const Pc& pc) { return pc.mem().Read16(kBdaSeg, kBdaKbdTail); }

TEST(Keyboard, InjectedKeysPassTheInt09HookAndComeOutInOrder) {
  RunOnPc({}, [](Pc& pc) {
    int hook_calls = 0;
    // The old vector has to be read before SetVector below; read afterwards it would be the hook
    // itself, and the chain would call itself without end.
    FarPtr prev = pc.GetVector(0x09);
    const FarPtr hook = pc.RegisterHandler(kPsp, [&](Regs& r) {
      ++hook_calls;
      pc.CallFar(prev, r);
    }, kPsp);
    pc.SetVector(0x09, hook);
    pc.InjectText("dir\r");
    pc.InjectKey(0x4800);   // an extended key: character 0, scan code 48h (up)
    WaitTicks(pc, 1);
    // Four characters of text and one extended key make five interrupts. The count is checked
    // before the first INT 16h, which shows that the hook ran as the keys arrived and not as they
    // were read.
    EXPECT_EQ(hook_calls, 5);
    EXPECT_EQ(ReadKey(pc), 0x2064);   // 'd'
    EXPECT_EQ(ReadKey(pc), 0x1769);   // 'i'
    EXPECT_EQ(ReadKey(pc), 0x1372);   // 'r'
    EXPECT_EQ(ReadKey(pc), 0x1C0D);   // Enter
    uint16_t w = 0;
    ASSERT_TRUE(KeyWaiting(pc, &w));
    EXPECT_EQ(w, 0x4800);
    EXPECT_EQ(ReadKey(pc), 0x4800);   // 01h left it in place
    EXPECT_FALSE(KeyWaiting(pc, &w));
  });
}

// A keyboard with make and break codes: the BIOS keeps the shift flags from the shift and lock
// keys and stores the key word of each make code under them; releases store nothing.
TEST(Keyboard, MakeAndBreakCodesBecomeKeyWordsUnderTheShiftFlags) {
  // One event from the keyboard. The scan code is the same for press and release, and extended
  // tells apart two keys that share a code, such as keypad 7 and the grey Home, both 47h.
  struct Stroke {
    uint8_t scan;
    bool extended;
    bool release;
  };
  constexpr uint8_t kA = 0x1E, kShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kCaps = 0x3A, kNum = 0x45, kPad7 = 0x47,
                    kOne = 0x02;
  struct Case {
    const char* what;
    std::vector<Stroke> strokes;
    // The words in the order they should come out, with fewer words than strokes wherever a shift
    // key, a lock key or a release takes part. For the keypad, 47h gives 4700h without Num Lock
    // and 4737h ('7') with it, while the grey Home stays 4700h either way.
    std::vector<uint16_t> words;
    // A key still held at the end counts: the Caps Lock case ends at 42h, which is 40h for the
    // lock plus 02h for the left Shift. The Ctrl and Alt case ends at 08h, because only Alt is
    // still down.
    uint8_t flags;                   // 0040:0017 afterwards
  };
  const std::vector<Case> cases = {
      {"a key pressed and released", {{kA, false, false}, {kA, false, true}}, {0x1E61}, 0x00},
      {"Shift held over a letter and a digit",
       {{kShift, false, false}, {kA, false, false}, {kOne, false, false}, {kShift, false, true}, {kA, false, false}},
       {0x1E41, 0x0221, 0x1E61}, 0x00},
      {"Caps Lock, and Shift under it",
       {{kCaps, false, false}, {kCaps, false, true}, {kA, false, false}, {kShift, false, false}, {kA, false, false}},
       {0x1E41, 0x1E61}, 0x42},
      {"Ctrl and Alt with a letter", {{kCtrl, false, false}, {kA, false, false}, {kCtrl, false, true},
                                      {kAlt, false, false}, {kA, false, false}},
       {0x1E01, 0x1E00}, 0x08},
      {"the keypad without and with Num Lock, the grey Home",
       {{kPad7, false, false}, {kNum, false, false}, {kNum, false, true}, {kPad7, false, false}, {kPad7, true, false}},
       {0x4700, 0x4737, 0x4700}, 0x20},
      {"the keypad's Enter and divide", {{0x1C, true, false}, {0x35, true, false}}, {0xE00D, 0xE02F}, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh PC, so that a lock or a held key from one case can't change the words
    // of the next.
    RunOnPc({}, [&](Pc& pc) {
      for (const Stroke& s : c.strokes) {
        KeyEvent k;
        k.scan = s.scan;
        k.extended = s.extended;
        k.release = s.release;
        // The event is captured by value because it is a local of this loop pass and the raised
        // call may run after the pass has ended.
        pc.machine().Raise([&pc, k] { pc.KeyboardInput(k); });
      }
      WaitTicks(pc, 2);
      // The buffer is drained by looking before each read; a plain ReadKey on an empty buffer
      // would wait for a key that no one sends.
      std::vector<uint16_t> got;
      uint16_t w = 0;
      while (KeyWaiting(pc, &w)) got.push_back(ReadKey(pc));
      EXPECT_EQ(got, c.words);
      EXPECT_EQ(pc.mem().Read8(kBdaSeg, kBdaShiftFlags), c.flags);
    });
  }
}

TEST(Keyboard, BufferWrapsAndAFullBufferDropsTheKey) {
  RunOnPc({}, [](Pc& pc) {
    // From 1Eh up to but not including 3Eh there are 32 bytes, which is 16 words. One slot always
    // stays free, since a full ring would otherwise look the same as an empty one.
    EXPECT_EQ(pc.mem().Read16(kBdaSeg, kBdaKbdStart), 0x001E);
    EXPECT_EQ(pc.mem().Read16(kBdaSeg, kBdaKbdEnd), 0x003E);
    // 16 slots hold 15 keys: the 16th would make the tail equal the head.
    for (int i = 0; i < 16; ++i) pc.InjectKey(static_cast<uint16_t>(0x1E61 + i));
    WaitTicks(pc, 1);
    // Fifteen stored words put the tail at 1Eh + 15 * 2 = 3Ch. Storing the sixteenth would move it
    // on to 3Eh, wrap it to 1Eh and so meet the head.
    EXPECT_EQ(Tail(pc), 0x003C);
    ASSERT_EQ(pc.Beeps().size(), 1u) << "the full buffer beeps";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadKey(pc), 0x1E61 + i);
    // Ten more: the tail wraps from the end to the start of the buffer.
    for (int i = 0; i < 10; ++i) pc.InjectKey(static_cast<uint16_t>(0x3061 + i));
    WaitTicks(pc, 1);
    EXPECT_LT(Tail(pc), Head(pc));
    // The first of the ten goes into the last slot at 3Ch and wraps the tail to 1Eh; the other
    // nine move it to 30h. Ten reads have left the head at 32h, so the buffer is full again with
    // 15 keys.
    EXPECT_EQ(Tail(pc), 0x001E + 2 * 9);
    // Five keys of the first batch are still ahead of the second batch, so the order must hold
    // across the wrap.
    for (int i = 10; i < 15; ++i) EXPECT_EQ(ReadKey(pc), 0x1E61 + i);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadKey(pc), 0x3061 + i);
    EXPECT_EQ(Head(pc), Tail(pc));
  });
}

TEST(Keyboard, WordsStuffedDirectlyIntoTheBufferAreHandedOut) {
  RunOnPc({}, [](Pc& pc) {
    // A resident program stuffs keys itself, with interrupts disabled, wrapping at the end.
    pc.mem().Write16(kBdaSeg, kBdaKbdHead, 0x003C);
    // With both pointers on the last slot the buffer is empty, and the very first store has to
    // wrap. The three words land at 3Ch, 1Eh and 20h.
    pc.mem().Write16(kBdaSeg, kBdaKbdTail, 0x003C);
    // With interrupts off, INT 09h can't store a key between reading the tail and writing it back,
    // which would lose one of the two words.
    pc.Cli();
    for (uint16_t w : {0x1E41, 0x3042, 0x1C0D}) {
      const uint16_t tail = Tail(pc);
      // The word goes in before the tail moves past it, so a reader that trusts the tail finds
      // only filled slots.
      pc.mem().Write16(kBdaSeg, tail, w);
      uint16_t next = static_cast<uint16_t>(tail + 2);
      // The end offset is one past the last slot, so a tail that reaches it must go back to the
      // start before it is stored.
      if (next == pc.mem().Read16(kBdaSeg, kBdaKbdEnd))
        next = pc.mem().Read16(kBdaSeg, kBdaKbdStart);
      pc.mem().Write16(kBdaSeg, kBdaKbdTail, next);
    }
    pc.Sti();
    EXPECT_EQ(ReadKey(pc), 0x1E41);
    EXPECT_EQ(ReadKey(pc), 0x3042);
    EXPECT_EQ(ReadKey(pc), 0x1C0D);
  });
}

TEST(Keyboard, CtrlBreakEmptiesTheBufferCallsInt1BAndStoresZero) {
  RunOnPc({}, [](Pc& pc) {
    int breaks = 0;
    const FarPtr h = pc.RegisterHandler(kPsp, [&](Regs&) {
      ++breaks;
      // INT 1Bh runs after the buffer was emptied, before the 0000h word is stored.
      EXPECT_EQ(Head(pc), Tail(pc));
    }, kPsp);
    pc.SetVector(0x1B, h);
    // The text arrives ahead of the break, which comes 10 ms later, so there are three keys for
    // the break to throw away. Without them the check inside the handler would hold for a buffer
    // that was empty all along.
    pc.InjectText("abc");
    pc.InjectCtrlBreak(sim::Ms(10));
    WaitTicks(pc, 2);
    EXPECT_EQ(breaks, 1);
    // Bit 7 of the break byte records the break and is still set after the handler has returned.
    EXPECT_EQ(pc.mem().Read8(kBdaSeg, kBdaBreak) & 0x80, 0x80);
    // The first word read is the zero that the break left, not 'a', and nothing follows it.
    EXPECT_EQ(ReadKey(pc), 0x0000);
    uint16_t w;
    EXPECT_FALSE(KeyWaiting(pc, &w));
  });
}

TEST(Keyboard, WaitingForAKeyLetsVirtualTimeMove) {
  RunOnPc({}, [](Pc& pc) {
    // The key is due three seconds from now, so the read below begins on an empty buffer and has
    // to let the simulated clock run.
    pc.InjectKey(KeyWordFor('y'), sim::Sec(3));
    const sim::Nanos t0 = pc.machine().Now();
    const uint32_t ticks0 = pc.mem().Read32(kBdaSeg, kBdaTicks);
    EXPECT_EQ(ReadKey(pc), KeyWordFor('y'));
    EXPECT_GE(pc.machine().Now() - t0, sim::Sec(3));
    // The PC ticks about 18.2 times a second, so three seconds hold 54.6 ticks, of which at least
    // 54 are whole.
    EXPECT_GE(pc.mem().Read32(kBdaSeg, kBdaTicks) - ticks0, 54u);
  });
}

TEST(Keyboard, PollingWithFunction01LetsVirtualTimeMove) {
  RunOnPc({}, [](Pc& pc) {
    pc.InjectKey(KeyWordFor('n'), sim::Sec(2));
    const uint32_t ticks0 = pc.mem().Read32(kBdaSeg, kBdaTicks);
    uint16_t w = 0;
    // If function 01h did not move the clock, the key would never fall due and the polling loop
    // would not end.
    uint64_t polls = 0;
    while (!KeyWaiting(pc, &w)) ++polls;   // a program that only polls
    EXPECT_EQ(w, KeyWordFor('n'));
    EXPECT_GT(polls, 0u);
    // Two seconds at about 18.2 ticks each give 36.4, so at least 36 whole ticks.
    EXPECT_GE(pc.mem().Read32(kBdaSeg, kBdaTicks) - ticks0, 36u);
  });
}

// The high byte names the key and the low byte the character, so 'a' and 'A' share 1Eh. Control
// characters map to the key that makes them with Ctrl: 03h has the scan code 2Eh of the C key, and
// a line feed has Enter's 1Ch.
TEST(Keyboard, KeyWordsOfAUsKeyboard) {
  struct Case {
    char c;
    uint16_t word;
  } const cases[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'1', 0x0231}, {'!', 0x0221},
                     {' ', 0x3920}, {'\r', 0x1C0D}, {'\n', 0x1C0A}, {0x1B, 0x011B},
                     {0x08, 0x0E08}, {0x03, 0x2E03}, {'/', 0x352F}, {'\\', 0x2B5C}};
  for (const Case& c : cases) EXPECT_EQ(KeyWordFor(c.c), c.word) << int(c.c);
}

uint8_t Bda8(const Pc& pc, uint16_t off) { return pc.mem().Read8(kBdaSeg, off); }

TEST(Video, ModeSetFillsTheDataAreaAndClearsTheScreen) {
  RunOnPc({}, [](Pc& pc) {
    // A white 'A' on blue is left in the first cell, so that the check after the mode set sees a
    // real change to 0720h, a blank in attribute 07h.
    pc.mem().Write16(kColorVideoSeg, 0, 0x1F41);
    Regs r;
    r.ax = 0x0003;
    pc.Int(0x10, r);
    EXPECT_EQ(pc.mem().Read16(kColorVideoSeg, 0), 0x0720);
    EXPECT_EQ(Bda8(pc, kBdaVideoMode), 3);
    EXPECT_EQ(pc.mem().Read16(kBdaSeg, kBdaColumns), 80);
    EXPECT_EQ(Bda8(pc, kBdaRowsLess1), 24);
    EXPECT_EQ(Bda8(pc, kBdaCursorStart), 0x06);
    EXPECT_EQ(Bda8(pc, kBdaCursorEnd), 0x07);
    r.ax = 0x0100;
    r.cx = 0x2000;   // hide the cursor
    pc.Int(0x10, r);
    EXPECT_EQ(Bda8(pc, kBdaCursorStart), 0x20);
    r.ax = 0x0200;
    r.bx = 0;
    // DH is the row and DL the column: row 5, column 16.
    r.dx = 0x0510;
    pc.Int(0x10, r);
    EXPECT_EQ(pc.mem().Read16(kBdaSeg, kBdaCursorPos), 0x0510);
    // Function 03h returns both settings made above, the position in DX and the shape in CX, so
    // the hidden cursor's 20h must survive the move.
    r.ax = 0x0300;
    pc.Int(0x10, r);
    EXPECT_EQ(r.dx, 0x0510);
    EXPECT_EQ(r.cx, 0x2000);
    r.ax = 0x0F00;
    pc.Int(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
  });
}

TEST(Video, EquipmentWordTellsMonochromeFromColour) {
  for (bool mono : {false, true}) {
    RunOnPc({.mono = mono}, [mono](Pc& pc) {
      Regs r;
      pc.Int(0x11, r);
      // Bits 4 and 5 of the equipment word hold the initial video mode. Both set means monochrome,
      // so the test needs the whole mask and not just a nonzero result.
      EXPECT_EQ((r.ax & 0x30) == 0x30, mono);
      EXPECT_EQ(pc.VideoSegment(), mono ? kMonoVideoSeg : kColorVideoSeg);
      EXPECT_EQ(Bda8(pc, kBdaVideoMode), mono ? 7 : 3);
    });
  }
}

TEST(Video, TeletypeMovesTheCursorScrollsAndBeeps) {
  RunOnPc({}, [](Pc& pc) {
    auto put = [&](std::string_view s) {
      for (char c : s) {
        Regs r;
        // The cast to an unsigned byte keeps a character of 80h or more from spreading its sign
        // into AH and changing the function number.
        r.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
        pc.Int(0x10, r);
      }
    };
    // The backspace only moves the cursor, so X replaces b in column 1; after the carriage return
    // Z replaces a, and the cursor ends in column 1. A cell takes two bytes, which puts column 1
    // at offset 2.
    put("ab\bX\rZ");
    EXPECT_EQ(pc.mem().Read8(kColorVideoSeg, 0), 'Z');
    EXPECT_EQ(pc.mem().Read8(kColorVideoSeg, 2), 'X');
    EXPECT_EQ(VideoCursor(pc, 0), 0x0001);
    put("\a");
    ASSERT_EQ(pc.Beeps().size(), 1u);
    EXPECT_EQ(pc.Beeps()[0].freq_hz, kBellHz);
    // 25 more lines: row 0 ("ZX") scrolls off, the cursor stays on the last row.
    for (int i = 0; i < 25; ++i) put("\r\nline");
    // Row 18h is 24, the last one, and column 4 follows the four letters of "line".
    EXPECT_EQ(VideoCursor(pc, 0), 0x1804);
    EXPECT_EQ(pc.mem().Read8(kColorVideoSeg, 0), 'l');
    EXPECT_EQ(pc.mem().Read8(kColorVideoSeg, 24 * 160), 'l');
    // A full row wraps to the next.
    put("\r\n");
    // Eighty characters fill the bottom row, and the 81st goes to column 0 of the next. That
    // scrolls the screen, so the cursor is again on row 24, now in column 1.
    for (int i = 0; i < 81; ++i) put("x");
    EXPECT_EQ(VideoCursor(pc, 0), 0x1801);
  });
}

TEST(Disk, FixedDiskCount) {
  struct Case {
    uint8_t disks, status;
    bool carry;
    // On failure AH carries the status and DL still reads 80h, the drive number passed in. A
    // caller has to test carry first, or it would take 80h for a count of 128 disks.
    uint8_t ah, dl;
  } const cases[] = {{1, 0, false, 0, 1}, {2, 0, false, 0, 2}, {0, 0, false, 0, 0},
                     {1, 0x80, true, 0x80, 0x80}};
  for (const Case& c : cases) {
    RunOnPc({.fixed_disks = c.disks, .fixed_disk_status = c.status}, [&c](Pc& pc) {
      Regs r;
      r.ax = 0x0800;
      // DL = 80h asks about the first fixed disk, and the same register brings back the number of
      // fixed disks.
      r.dx = 0x0080;
      pc.Int(0x13, r);
      EXPECT_EQ(r.Carry(), c.carry) << int(c.disks);
      EXPECT_EQ(r.ah(), c.ah);
      EXPECT_EQ(r.dl(), c.dl);
    });
  }
}

TEST(Disk, AbsoluteReadReturnsItsFlags) {
  RunOnPc({}, [](Pc& pc) {
    // INT 25h and INT 26h, the absolute disk read and write, both come back with carry set and a
    // nonzero code in AX.
    for (uint8_t n : {0x25, 0x26}) {
      Regs r;
      pc.Int(n, r);
      EXPECT_TRUE(r.Carry());
      EXPECT_NE(r.ax, 0);
    }
  });
}

}  // namespace
}  // namespace dos

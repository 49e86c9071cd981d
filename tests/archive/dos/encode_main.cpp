// ENCODE.EXE: the streaming encoders as the DOS build compiles them, for the tests that hold
// their streams to the host build's. The tables live in two DOS memory blocks of 64 KB reached
// through FS and GS; the input is read 4 KB at a time and the stream written through 1 KB of room.
//   ENCODE METHOD IN OUT     METHOD: 3, 8 (width 12), 9, 10, 11, 11S (surveyed first)
// Exit level 0 when the stream is written, 1 on a usage, file or memory error.
#include <cstddef>
#include <cstdint>

#include "archive/encoders/encoders.h"
#include "platform/dos/internal.h"
#include "platform/platform.h"

namespace {

using namespace zum::archive;

std::uint8_t piece[4096];
std::uint8_t room[1024];
constinit Method3Encoder m3;
constinit LzwEncoder lzw;
constinit Method10Encoder m10;
constinit Method11Encoder m11;

[[noreturn]] void fail() {
  dos::exit_process(1);
}

// The command tail's words, NUL-terminated in place of a copy.
char words[3][80];
void split_tail() {
  const std::uint8_t* t = dos::command_tail();
  unsigned w = 0, n = 0;
  for (;; ++t) {
    const bool end = *t == 13 || *t == 0;
    if (end || *t == dos::tail_separator) {
      if (n != 0) {
        words[w][n] = 0;
        if (++w == 3) break;
        n = 0;
      }
      if (end) break;
      continue;
    }
    if (n + 1 < sizeof words[0]) words[w][n++] = static_cast<char>(*t);
  }
  if (w != 3) fail();
}

Region far_block() {
  dos::detail::Registers r{0x4800, 4096, 0, 0};
  if (dos::detail::call_dos(r)) fail();
  return Region{r.ax};
}

void put(dos::Handle out, std::size_t n) {
  if (n != 0 && dos::write(out, room, static_cast<std::uint16_t>(n)).count != n) fail();
}

template <class Encoder>
void pump(Encoder& enc, dos::Handle in, dos::Handle out) {
  for (;;) {
    const dos::CountResult got = dos::read(in, piece, sizeof piece);
    if (got.error != 0) fail();
    for (std::size_t done = 0; done < got.count;) {
      const FeedResult r = enc.feed(piece + done, got.count - done, room, sizeof room);
      put(out, r.written);
      done += r.taken;
    }
    if (got.count == 0) break;
  }
  for (;;) {
    const FinishResult r = enc.finish(room, sizeof room);
    put(out, r.written);
    if (r.done) break;
  }
}

bool is(const char* word, const char* name) {
  while (*word != 0 && *word == *name) ++word, ++name;
  return *word == 0 && *name == 0;
}

}  // namespace

extern "C" [[noreturn]] void program_main() {
  split_tail();
  dos::resize_program(0);  // the rest of memory for the blocks
  const Region a = far_block(), b = far_block();
  const dos::HandleResult in = dos::open(words[1], dos::Access::read);
  if (in.error != 0) fail();
  const dos::HandleResult out = dos::create(words[2]);
  if (out.error != 0) fail();
  const char* m = words[0];
  if (is(m, "3")) {
    m3.begin();
    pump(m3, in.handle, out.handle);
  } else if (is(m, "8") || is(m, "9")) {
    if (!lzw.begin(a, {m[0] == '8', 12})) fail();
    pump(lzw, in.handle, out.handle);
  } else if (is(m, "10")) {
    m10.begin(a);
    pump(m10, in.handle, out.handle);
  } else if (is(m, "11") || is(m, "11S") || is(m, "11s")) {
    m11.begin(a, b);
    if (m[2] != 0) {
      for (;;) {
        const dos::CountResult got = dos::read(in.handle, piece, sizeof piece);
        if (got.error != 0) fail();
        if (got.count == 0) break;
        m11.survey(piece, got.count);
      }
      m11.end_survey();
      if (dos::seek(in.handle, 0, dos::Origin::start).error != 0) fail();
    }
    pump(m11, in.handle, out.handle);
  } else {
    fail();
  }
  if (dos::close(out.handle) != 0) fail();
  dos::exit_process(0);
}

// Output handed over from the encoders' small stores, the run-length layer, the feed and finish
// of the encoders that take a byte at a time, and the run-length layer alone (method 3).
#include "archive/encoders/encoders.h"

namespace zum::archive {

// The buffer is a ring whose head_ wraps at capacity. Bytes that do not fit in room stay for the
// next call, and with room 0 out is not touched.
std::size_t Spill::drain(std::uint8_t* out, std::size_t room) {
  std::size_t n = 0;
  while (n < room && count_ != 0) {
    out[n++] = buf_[head_];
    head_ = static_cast<std::uint16_t>((head_ + 1) % capacity);
    --count_;
  }
  return n;
}

// The first byte of a run goes out at once and only its repeats are held back in copies_, so a
// count written later includes that byte: five held copies become escape, 6.
void RunLengthLayer::put(std::uint8_t b, ByteSink sink) {
  if (have_ && b == byte_ && b != escape) {
    if (++copies_ == longest - 1) {
      sink(escape);
      sink(static_cast<std::uint8_t>(longest));
      copies_ = 0;
      counted_ = true;
    }
    return;
  }
  if (copies_ != 0)
    end(sink);
  else
    reset();  // nothing owed: end would write nothing
  // An escape in the data becomes escape and a zero count. It is never kept as byte_, so two in a
  // row take four bytes.
  if (b == escape) {
    sink(escape);
    sink(0);
    return;
  }
  sink(b);
  have_ = true;
  byte_ = b;
}

// Two held copies go out as themselves and three become escape, 4; once a full count has been
// written for the run (counted_), two already become escape, 3.
void RunLengthLayer::end(ByteSink sink) {
  if (!have_) return;
  if (copies_ + 1 < (counted_ ? 3u : 4u)) {
    for (unsigned j = 0; j < copies_; ++j) sink(byte_);
  } else {
    sink(escape);
    sink(static_cast<std::uint8_t>(copies_ + 1));
  }
  reset();
}

FeedResult feed_bytes(Spill& spill, unsigned most, RunLengthLayer* layer, ByteSink sink,
                      const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
  std::size_t written = spill.drain(out, room);
  std::size_t i = 0;
  while (i < n) {
    // The sink cannot refuse a byte, so room is checked before one is taken; most must not exceed
    // the spill's capacity, or no input is taken.
    if (spill.room() < most) {
      written += spill.drain(out + written, room - written);
      if (spill.room() < most) break;
    }
    if (layer != nullptr)
      layer->put(in[i++], sink);
    else
      sink(in[i++]);
  }
  written += spill.drain(out + written, room - written);
  return {i, written};
}

// The end is written once, when the spill has room for it; the caller repeats the call until the
// spill is empty too.
FinishResult finish_bytes(Spill& spill, unsigned most, bool& ended, void (*end)(void* self),
                          void* self, std::uint8_t* out, std::size_t room) {
  std::size_t written = spill.drain(out, room);
  if (!ended && spill.room() >= most) {
    end(self);
    ended = true;
  }
  written += spill.drain(out + written, room - written);
  return {written, ended && spill.count() == 0};
}

namespace {

// Method 3: the layer's bytes go straight to the spill.
constexpr unsigned method3_most = 8;
void to_spill(void* spill, std::uint8_t b) {
  static_cast<Spill*>(spill)->byte(b);
}

}  // namespace

void Method3Encoder::begin() {
  spill_.reset();
  layer_.reset();
  ended_ = false;
}

// One byte adds at most four here: two to close the run before it and two for an escape.
FeedResult Method3Encoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                std::size_t room) {
  return feed_bytes(spill_, method3_most, &layer_, {to_spill, &spill_}, in, n, out, room);
}

FinishResult Method3Encoder::finish(std::uint8_t* out, std::size_t room) {
  return finish_bytes(
      spill_, method3_most, ended_,
      [](void* self) {
        auto* e = static_cast<Method3Encoder*>(self);
        e->layer_.end({to_spill, &e->spill_});
      },
      this, out, room);
}

}  // namespace zum::archive

// Output handed over from the encoders' small stores, and the run-length layer alone (method 3).
#include "archive/encoders/encoders.h"

namespace zum::archive {

std::size_t Spill::drain(std::uint8_t* out, std::size_t room) {
  std::size_t n = 0;
  while (n < room && count_ != 0) {
    out[n++] = buf_[head_];
    head_ = static_cast<std::uint16_t>((head_ + 1) % capacity);
    --count_;
  }
  return n;
}

void Method3Encoder::begin() {
  spill_.reset();
  layer_.reset();
  ended_ = false;
}

FeedResult Method3Encoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                std::size_t room) {
  std::size_t written = spill_.drain(out, room);
  std::size_t i = 0;
  auto sink = [this](std::uint8_t b) { spill_.byte(b); };
  while (i < n) {
    if (spill_.room() < 8) {
      written += spill_.drain(out + written, room - written);
      if (spill_.room() < 8) break;
    }
    layer_.put(in[i++], sink);
  }
  written += spill_.drain(out + written, room - written);
  return {i, written};
}

FinishResult Method3Encoder::finish(std::uint8_t* out, std::size_t room) {
  std::size_t written = spill_.drain(out, room);
  if (!ended_ && spill_.room() >= 8) {
    layer_.end([this](std::uint8_t b) { spill_.byte(b); });
    ended_ = true;
  }
  written += spill_.drain(out + written, room - written);
  return {written, ended_ && spill_.count() == 0};
}

}  // namespace zum::archive

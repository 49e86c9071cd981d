// The one way zum's steps say that they failed: a Status, ok or the lines that say why. A step
// returns it and leaves the saying to the command that called it, which reports it once
// (commands/messages.h: report) and chooses the exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zum::cli {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status failure(std::string why) {
    Status s;
    s.lines_.push_back(std::move(why));
    return s;
  }
  bool ok() const { return lines_.empty(); }
  explicit operator bool() const { return ok(); }
  // The first line, or empty when ok.
  const std::string& why() const {
    static const std::string none;
    return lines_.empty() ? none : lines_.front();
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // A further line said after the others (what the failure left as it was).
  Status& also(std::string line) {
    lines_.push_back(std::move(line));
    return *this;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace zum::cli

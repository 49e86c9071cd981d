// Packing the files being added into members, on the jobs and within the memory budget, in
// archive order.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/commands/budget.h"
#include "archiver/commands/walk.h"
#include "archiver/encoders/tasks.h"
#include "archiver/files.h"
#include "archiver/status.h"
#include "archiver/writer.h"

namespace zum::cli {

// Member data in a spool, as an encoder makes it.
class SpoolData final : public archive::MemberData {
 public:
  void put(std::span<const std::uint8_t> bytes) override { spool.write(bytes); }
  std::uint64_t size() const override { return spool.size(); }
  void clear() override { spool.clear(); }
  archive::Spool spool;
};

// A file packed as a member, waiting for its turn to be written: the header, and the data
// behind it in a spool, or for a stored member the file to be copied in blocks.
struct PackedMember {
  archive::MemberHeader header;
  std::unique_ptr<SpoolData> data;
  bool copy_file = false;  // the data is the file itself, copied when it is written
  Status status;
  bool refused = false;  // the failure is the packer's refusal, not a file that failed
  // The file's modification time, when it lies outside what the DOS words carry and the stamp
  // stored was taken from it.
  std::optional<std::time_t> clamped_mtime;
};

// What packing a file needs besides the file: the method, the stamp the options give, where the
// spools go.
struct PackPlan {
  archive::MethodChoice method;
  std::optional<std::uint16_t> date, time;
  std::string spool_folder;
};

// Packs one file as the member named name.
PackedMember pack_file(const InputFile& f, const std::string& name, const PackPlan& plan);

// Writes a packed member: its header, then its data from its spool, or the file copied again
// in blocks (it must not have changed since its CRC was taken).
Status write_packed(const PackedMember& p, const std::string& path, archive::Output& out);

// Packs the files of an archive on jobs threads within a memory budget shared by the members
// being packed, so that memory stays bounded however many files there are and however large.
// A member waits for its share of the threads (the share of the budget its memory is), and
// the last one to start takes as many more as are free, as it can keep busy and as the budget
// has room for: small members are packed side by side on one thread each, a large one alone on
// as many threads as the budget allows, and a file packed on its own on every core it can use.
// The packed data waits in spools, so members ahead of the one being written hold no memory.
// Members come out in archive order, the same for every number of jobs.
class Packer {
 public:
  Packer(std::vector<const InputFile*> inputs, const PackPlan& plan, unsigned jobs);
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // The k-th member packed (waited for); release(k) once it is written.
  PackedMember& get(std::size_t k);
  void release(std::size_t k);

 private:
  struct Result {
    PackedMember packed;
    unsigned threads = 0;
    std::uint64_t memory = 0;
  };
  bool admit(std::size_t k) const;
  void start(std::size_t k);
  void done(std::size_t k);

  std::vector<const InputFile*> inputs_;
  std::vector<Result> results_;
  const PackPlan plan_;
  Budget budget_;
  // Members packed but not yet written hold a spool open each: at most this many ahead of the
  // one being written.
  const std::size_t ahead_;
  std::size_t written_ = 0;  // members written so far
  // Last, so that its workers are stopped before what they use goes.
  std::optional<encoders::OrderedTasks> tasks_;
};

}  // namespace zum::cli

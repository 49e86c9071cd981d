#include "archiver/commands/pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "archiver/commands/messages.h"
#include "archiver/format.h"
#include "extractor/crc16.h"
#include "platform/host/interrupt.h"

namespace zum::cli {
namespace {

// Notes a file whose time the DOS words could not carry, where the member's stamp comes from it.
void note_clamped(PackedMember& p, const archive::DosWords& words, std::time_t mtime,
                  const PackPlan& plan) {
  if (words.clamped && (!plan.date || !plan.time)) p.clamped_mtime = mtime;
}

// Reads into.size() bytes of a file being added, at `at`; fails when they cannot all be read
// (a file that ends before them has changed).
Status read_input(const archive::ArchiveFile& file, const std::string& path, std::uint64_t at,
                  std::span<std::uint8_t> into) {
  std::size_t got = 0;
  if (!file.read_some(at, into, got))
    return Status::failure("cannot read " + path + ": " + std::strerror(errno));
  return got < into.size() ? Status::failure(changed(path)) : Status();
}

// Reads a file in blocks: its CRC-16, each block handed to sink (which may be empty, and which
// stops the reading by returning false).
Status scan_file(const archive::ArchiveFile& file, const std::string& path, std::uint16_t& crc,
                 const archive::Sink& sink) {
  archive::Bytes block(archive::pipeline_block);
  crc = 0;
  for (std::uint64_t at = 0; at < file.size();) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - at));
    if (Status s = read_input(file, path, at, {block.data(), n}); !s) return s;
    crc = crc16_update(crc, block.data(), n);
    if (sink && !sink({block.data(), n})) return {};
    at += n;
  }
  return {};
}

// Packs a file with a method that reads its input once: the file is read in blocks as the
// encoder asks for them, never held whole; its size and CRC are taken as it is read.
PackedMember pack_streamed(const InputFile& f, const std::string& name, const PackPlan& plan) {
  PackedMember p;
  archive::ArchiveFile file;
  if (!file.open(f.path)) {
    p.status = Status::failure(file.error);
    return p;
  }
  if (file.size() < f.size) {
    p.status = Status::failure(changed(f.path));
    return p;
  }
  auto out = std::make_unique<SpoolData>();
  if (!out->spool.open(plan.spool_folder)) {
    p.status = Status::failure(out->spool.error());
    return p;
  }
  std::uint64_t at = 0;
  Status failure;
  const encoders::Source from_file = [&](std::span<std::uint8_t> room) -> std::size_t {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), file.size() - at));
    if (n == 0 || !failure) return 0;
    failure = read_input(file, f.path, at, room.first(n));
    if (!failure) return 0;
    at += n;
    return n;
  };
  archive::DosWords words = archive::dos_words_from_time(file.mtime);
  note_clamped(p, words, file.mtime, plan);
  archive::MemberHeader named;
  archive::set_name(named, name);
  named.date = plan.date.value_or(words.date);
  named.time = plan.time.value_or(words.time);
  p.header = archive::encode_member_from(named, from_file, plan.method, *out).header;
  p.data = std::move(out);
  if (!failure)
    p.status = failure;
  else if (p.data->spool.failed())
    p.status = Status::failure(p.data->spool.error());
  return p;
}

// A member stored by choice is not held: its CRC is taken in a first read and the file copied
// by write_packed.
PackedMember pack_stored(const InputFile& f, const std::string& name, const PackPlan& plan) {
  PackedMember p;
  archive::ArchiveFile file;
  if (!file.open(f.path)) {
    p.status = Status::failure(file.error);
    return p;
  }
  if (file.size() > archive::max_expanded_size) {
    p.status = Status::failure(archive::too_large(f.path, file.size(), archive::max_expanded_size));
    return p;
  }
  archive::DosWords words = archive::dos_words_from_time(file.mtime);
  note_clamped(p, words, file.mtime, plan);
  p.status = scan_file(file, f.path, p.header.crc, {});
  archive::set_name(p.header, name);
  p.header.method = format::number(format::Method::stored);
  p.header.date = plan.date.value_or(words.date);
  p.header.time = plan.time.value_or(words.time);
  p.header.expanded_size = p.header.compressed_size = static_cast<std::uint32_t>(file.size());
  p.copy_file = true;
  return p;
}

// Any other member is read whole (not shorter than it was found) and its data made into a
// spool; the file's bytes are let go once packed.
PackedMember pack_whole(const InputFile& f, const std::string& name, const PackPlan& plan) {
  PackedMember p;
  archive::FileRead r = archive::read_file(f.path, archive::max_expanded_size);
  if (!r.error.empty()) {
    p.status = Status::failure(r.error);
    return p;
  }
  if (r.bytes.size() < f.size) {  // cut short while it was read
    p.status = Status::failure(changed(f.path));
    return p;
  }
  auto out = std::make_unique<SpoolData>(), spare = std::make_unique<SpoolData>();
  if (!out->spool.open(plan.spool_folder) ||
      (plan.method.best && !spare->spool.open(plan.spool_folder))) {
    p.status = Status::failure(out->spool.failed() ? out->spool.error() : spare->spool.error());
    return p;
  }
  archive::DosWords words = archive::dos_words_from_time(r.mtime);
  note_clamped(p, words, r.mtime, plan);
  archive::MemberInput m{name, std::move(r.bytes), plan.date.value_or(words.date),
                         plan.time.value_or(words.time)};
  archive::Encoded e = archive::encode_member(m, plan.method, *out, *spare);
  p.header = e.header;
  p.data = e.data == out.get() ? std::move(out) : std::move(spare);
  if (p.data->spool.failed()) p.status = Status::failure(p.data->spool.error());
  return p;
}

}  // namespace

PackedMember pack_file(const InputFile& f, const std::string& name, const PackPlan& plan) {
  try {
    if (!plan.method.best && plan.method.method == format::Method::stored)
      return pack_stored(f, name, plan);
    if (archive::reads_once(plan.method)) return pack_streamed(f, name, plan);
    return pack_whole(f, name, plan);
  } catch (const std::runtime_error& e) {
    PackedMember p;
    p.status = Status::failure(e.what());
    p.refused = true;
    return p;
  } catch (const std::bad_alloc&) {
    PackedMember p;
    p.status = Status::failure(f.path + ": " + std::strerror(ENOMEM));
    return p;
  }
}

Status write_packed(const PackedMember& p, const std::string& path, archive::Output& out) {
  auto head = archive::encode_header(p.header);
  if (!out.write(head)) return Status::failure(out.error());
  if (!p.copy_file) {
    if (p.data->spool.copy_to(out)) return {};
    return Status::failure(p.data->spool.failed() ? p.data->spool.error() : out.error());
  }
  archive::ArchiveFile file;
  if (!file.open(path)) return Status::failure(file.error);
  std::uint16_t crc = 0;
  bool written = true;
  Status read = scan_file(file, path, crc, [&](std::span<const std::uint8_t> block) {
    return written = out.write(block);
  });
  if (!written) return Status::failure(out.error());
  if (!read) return read;
  if (file.size() != p.header.expanded_size || crc != p.header.crc)
    return Status::failure(changed(path));
  return {};
}

Packer::Packer(std::vector<const InputFile*> inputs, const PackPlan& plan, unsigned jobs)
    : inputs_(std::move(inputs)),
      results_(inputs_.size()),
      plan_(plan),
      budget_{plan.method, jobs},
      ahead_(members_open_at_once(jobs)) {
  dos::host::InterruptsHeld held;  // the workers leave the ending signals to the main thread
  // With no worker (no thread may be made), the calling thread packs each member when it is
  // asked for; the archive is the same.
  tasks_.emplace(
      inputs_.size(), static_cast<unsigned>(std::min<std::size_t>(jobs, ahead_)),
      [this](std::size_t k) {
        PackPlan p = plan_;
        p.method.options.threads = results_[k].threads;
        results_[k].packed = pack_file(*inputs_[k], inputs_[k]->member, p);
      },
      encoders::OrderedTasks::Hooks{[this](std::size_t k) { return admit(k); },
                                    [this](std::size_t k) { start(k); },
                                    [this](std::size_t k) { done(k); }});
}

bool Packer::admit(std::size_t k) const {
  if (k >= written_ + ahead_) return false;
  return budget_.fits(inputs_[k]->size);
}

void Packer::start(std::size_t k) {
  const std::uint64_t size = inputs_[k]->size;
  Result& r = results_[k];
  r.threads = budget_.threads_for(size, k + 1 == inputs_.size());
  r.memory = packing_memory(plan_.method, size, r.threads);
  budget_.in_use += r.memory;
  budget_.threads_in_use += r.threads;
}

void Packer::done(std::size_t k) {
  budget_.in_use -= results_[k].memory;
  budget_.threads_in_use -= results_[k].threads;
}

PackedMember& Packer::get(std::size_t k) {
  tasks_->wait(k);
  return results_[k].packed;
}

void Packer::release(std::size_t k) {
  tasks_->update([&] {
    results_[k].packed = PackedMember{};
    ++written_;
  });
}

}  // namespace zum::cli

// Fuzz target: a change committed to any file. The input is two control
// bytes (which change, on which element) followed by a compound file. The
// file is read whole, opened transacted, changed once (a stream created,
// an element destroyed, an element copied, a stream overwritten) and
// committed. A commit that fails must leave the file byte for byte as it
// was; one that succeeds must give, when reopened, exactly the elements
// read before with the one change: no name cut, no stream cut or padded,
// nothing lost, and nothing that could not be read written back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/names.h"

namespace {

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;
// Bounds that keep one run short; a file beyond them is not checked.
constexpr size_t kMaxElements = 4000;
constexpr uint64_t kMaxBytes = 8u << 20;

// One element: its path (each name preceded by a zero unit, which no name
// holds, so that an empty name, which a damaged file can give, still tells
// "/a" from "a"), its type and, for a stream, its bytes; `readable` is false
// for a stream that could not be read or a storage that could not be opened.
// A storage whose listing fails is marked by an unreadable element of type 0
// at its own path.
struct Element {
  std::u16string path;
  uint32_t type = 0;
  std::string bytes;
  bool readable = true;
  bool operator<(const Element& other) const {
    return std::tie(path, type, bytes, readable) <
           std::tie(other.path, other.type, other.bytes, other.readable);
  }
  bool operator==(const Element& other) const = default;
};

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "commit fuzz: %s\n", what);
  std::abort();
}

bool ReadAll(cfb::IStream& stream, uint64_t size, std::string* bytes) {
  if (size > kMaxBytes) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  uint32_t read = 0;
  return stream.Read(bytes->data(), static_cast<uint32_t>(size), &read) == cfb::S_OK &&
         read == size;
}

// Every element below root, without recursion; false when the file is
// beyond the bounds.
bool Snapshot(const cfb::StoragePtr& root, std::vector<Element>* out) {
  struct Pending {
    cfb::StoragePtr storage;
    std::u16string path;
  };
  std::vector<Pending> pending = {{root, std::u16string()}};
  uint64_t total = 0;
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    cfb::EnumPtr list;
    if (next.storage->EnumElements(&list) != cfb::S_OK) {
      out->push_back({next.path, 0, "", false});
      continue;
    }
    cfb::STATSTG item;
    std::u16string previous;
    bool first = true;
    while (list->Next(&item) == cfb::S_OK) {
      if (out->size() >= kMaxElements) return false;
      // Names that only letter case tells apart (damaged files have them;
      // the listing puts them side by side): which element a lookup by
      // name then takes is the library's choice, so no expectation holds.
      if (!first && cfb::SameName(previous, item.name)) return false;
      previous = item.name;
      first = false;
      Element element{next.path + u'\0' + item.name, item.type, "", true};
      if (item.type == cfb::STGTY_STREAM) {
        cfb::StreamPtr stream;
        element.readable = next.storage->OpenStream(item.name, kRead, &stream) == cfb::S_OK &&
                           ReadAll(*stream, item.size, &element.bytes);
        if (!element.readable && item.size > kMaxBytes) return false;
        total += element.bytes.size();
        if (total > kMaxBytes) return false;
      } else {
        cfb::StoragePtr sub;
        if (next.storage->OpenStorage(item.name, kRead, &sub) == cfb::S_OK) {
          pending.push_back({sub, element.path});
        } else {
          element.readable = false;
        }
      }
      out->push_back(std::move(element));
    }
  }
  std::sort(out->begin(), out->end());
  return true;
}

bool Below(const std::u16string& path, const std::u16string& top) {
  return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                         path[top.size()] == u'\0');
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& InputPath() {
  static const std::string path = "/tmp/cfb_commit_fuzz_" + std::to_string(getpid()) + ".cfb";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t op = data[0] % 4;
  const uint8_t pick = data[1];
  const std::string& path = InputPath();
  const std::string original(reinterpret_cast<const char*>(data) + 2, size - 2);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(original.data(), static_cast<std::streamsize>(original.size()));
  }

  std::vector<Element> before;
  {
    cfb::StoragePtr root;
    if (cfb::StgOpenStorage(path, cfb::STGM_READ | cfb::STGM_PRIORITY, &root) != cfb::S_OK ||
        !Snapshot(root, &before)) {
      std::remove(path.c_str());
      return 0;
    }
  }

  // The one change, and what it should give.
  std::vector<Element> expected = before;
  bool changed = false;
  {
    cfb::StoragePtr root;
    if (cfb::StgOpenStorage(path, cfb::STGM_TRANSACTED | cfb::STGM_READWRITE, &root) != cfb::S_OK) {
      Violation("a file that opens for reading does not open transacted");
    }
    std::vector<cfb::STATSTG> children;
    cfb::EnumPtr list;
    if (root->EnumElements(&list) == cfb::S_OK) {
      cfb::STATSTG item;
      while (list->Next(&item) == cfb::S_OK) children.push_back(item);
    }
    const std::string payload(static_cast<size_t>(pick) * 37, static_cast<char>(pick));
    const cfb::STATSTG* target = children.empty() ? nullptr : &children[pick % children.size()];
    const std::u16string top = target ? u'\0' + target->name : std::u16string();
    cfb::StreamPtr stream;
    uint32_t written = 0;
    switch (op) {
      case 0:  // create a stream
        if (root->CreateStream(u"fuzz new", kWrite, &stream) == cfb::S_OK &&
            stream->Write(payload.data(), static_cast<uint32_t>(payload.size()), &written) ==
                cfb::S_OK) {
          expected.push_back({std::u16string(u"\0fuzz new", 9), cfb::STGTY_STREAM, payload, true});
          changed = true;
        }
        break;
      case 1:  // destroy an element
        if (target && root->DestroyElement(target->name) == cfb::S_OK) {
          std::erase_if(expected, [&](const Element& e) { return Below(e.path, top); });
          changed = true;
        }
        break;
      case 2:  // copy an element under a new name
        if (target && root->MoveElementTo(target->name, *root, u"fuzz copy", cfb::STGMOVE_COPY) ==
                          cfb::S_OK) {
          for (const Element& e : before) {
            if (!Below(e.path, top)) continue;
            Element copy = e;
            copy.path = std::u16string(u"\0fuzz copy", 10) + e.path.substr(top.size());
            expected.push_back(std::move(copy));
          }
          changed = true;
        }
        break;
      default:  // overwrite a stream
        if (target && target->type == cfb::STGTY_STREAM &&
            root->OpenStream(target->name, kWrite, &stream) == cfb::S_OK &&
            stream->SetSize(0) == cfb::S_OK &&
            stream->Write(payload.data(), static_cast<uint32_t>(payload.size()), &written) ==
                cfb::S_OK) {
          for (Element& e : expected) {
            if (e.path == top) e = {top, cfb::STGTY_STREAM, payload, true};
          }
          changed = true;
        }
        break;
    }
    stream.reset();
    if (!changed) {
      root.reset();
      if (FileBytes(path) != original) Violation("a released transacted root changed the file");
      std::remove(path.c_str());
      return 0;
    }
    const cfb::HRESULT commit = root->Commit(cfb::STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
    root.reset();
    if (cfb::Failed(commit)) {
      if (FileBytes(path) != original) Violation("a failed commit changed the file");
      std::remove(path.c_str());
      return 0;
    }
  }
  std::sort(expected.begin(), expected.end());
  // A change that changed nothing (an empty stream overwritten with nothing)
  // leaves the document clean, and its commit writes nothing.
  if (expected == before && FileBytes(path) == original) {
    std::remove(path.c_str());
    return 0;
  }
  for (const Element& e : expected) {
    if (!e.readable) Violation("an element that could not be read was written back");
  }

  std::vector<Element> after;
  cfb::StoragePtr root;
  if (cfb::StgOpenStorage(path, cfb::STGM_READ | cfb::STGM_PRIORITY, &root) != cfb::S_OK ||
      !Snapshot(root, &after)) {
    Violation("the committed file does not open");
  }
  if (after != expected) Violation("the committed file differs from the one change");
  root.reset();
  std::remove(path.c_str());
  return 0;
}

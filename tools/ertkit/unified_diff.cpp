/*
 * Turns two texts into a unified diff. UnifiedDiff splits them into lines, sets aside the equal
 * lines at both ends, has Myers find an edit script for the middle, and joins the parts into one
 * script of equal, delete and insert steps. It then walks that script once, keeping a line counter
 * for each text, and prints the hunks.
 */
#include "tools/ertkit/unified_diff.h"

#include <algorithm>
#include <vector>

namespace ertkit {
namespace {

// Bounds the memory of Myers, whose trace keeps 2d + 3 numbers for step d: through step 2000 that
// adds up to 4,008,003 ints.
constexpr int kMaxEdits = 2000;
constexpr int kContext = 3;

// The LF stays on its line, so that a last line without one differs from the same line with one.
// The results are views into text, which must outlive them; an empty text has no lines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at + 1));  // with its LF
    at = end + 1;
  }
  return lines;
}

enum class Op { kEqual, kDelete, kInsert };

// Shortest edit script of a[0..n) into b[0..m) (Myers), or nothing when it
// needs more than kMaxEdits edits.
bool Myers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
           std::vector<Op>* script) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = std::min(n + m, kMaxEdits);
  std::vector<std::vector<int>> trace;
  std::vector<int> v(2 * max + 3, 0);
  const int offset = max + 1;
  for (int d = 0; d <= max; ++d) {
    // Saves just the diagonals this step can read, from -d-1 to d+1, for the walk back.
    trace.emplace_back(v.begin() + offset - d - 1, v.begin() + offset + d + 2);
    for (int k = -d; k <= d; k += 2) {
      // v holds, for each diagonal k = x - y, the furthest x reached. A step comes down from k + 1
      // (an insert, x unchanged) or across from k - 1 (a delete, x one more); on a tie the delete
      // wins.
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        // Walk back through the trace.
        std::vector<Op> reversed;
        for (int step = d; step > 0; --step) {
          const std::vector<int>& prev =
              trace[step];  // v before step `step`, k in [-step-1, step+1]
          auto at = [&](int kk) { return prev[kk + step + 1]; };
          // Must make the same choice as the forward pass, ties included, or the walk leaves the
          // path that was found.
          const bool down = k == -step || (k != step && at(k - 1) < at(k + 1));
          const int prev_k = down ? k + 1 : k - 1;
          const int prev_x = at(prev_k), prev_y = prev_x - prev_k;
          while (x > prev_x + (down ? 0 : 1) && y > prev_y + (down ? 1 : 0)) {
            reversed.push_back(Op::kEqual);
            --x, --y;
          }
          reversed.push_back(down ? Op::kInsert : Op::kDelete);
          x = prev_x, y = prev_y, k = prev_k;
        }
        while (x > 0 && y > 0) reversed.push_back(Op::kEqual), --x, --y;
        script->assign(reversed.rbegin(), reversed.rend());
        return true;
      }
    }
  }
  return false;
}

std::string Range(int start, int count) {
  // diff(1): a range of one line is its number alone; an empty one names the
  // line before it.
  if (count == 1) return std::to_string(start + 1);
  // With start 4, no lines give "4,0" and three give "5,3".
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string UnifiedDiff(std::string_view a, std::string_view b, const std::string& label_a,
                        const std::string& label_b) {
  if (a == b) return "";
  const std::vector<std::string_view> la = Lines(a), lb = Lines(b);
  size_t head = 0;
  while (head < la.size() && head < lb.size() && la[head] == lb[head]) ++head;
  size_t tail = 0;
  // Subtracting head keeps the two ends from sharing a line: for "x\n" against "x\nx\n" head is 1
  // and tail stays 0, leaving one inserted line.
  while (tail < la.size() - head && tail < lb.size() - head &&
         la[la.size() - 1 - tail] == lb[lb.size() - 1 - tail]) {
    ++tail;
  }
  const std::vector<std::string_view> mid_a(la.begin() + head, la.end() - tail);
  const std::vector<std::string_view> mid_b(lb.begin() + head, lb.end() - tail);
  std::vector<Op> middle;
  if (!Myers(mid_a, mid_b, &middle)) {
    middle.assign(mid_a.size(), Op::kDelete);
    middle.insert(middle.end(), mid_b.size(), Op::kInsert);
  }
  std::vector<Op> script(head, Op::kEqual);
  script.insert(script.end(), middle.begin(), middle.end());
  script.insert(script.end(), tail, Op::kEqual);

  std::string out = "--- " + label_a + "\n+++ " + label_b + "\n";
  // Hunks: runs of changes with up to kContext equal lines around them,
  // joined when the equal stretch between two changes is short.
  size_t i = 0;
  int ia = 0, ib = 0;  // line numbers at script[i]
  while (i < script.size()) {
    if (script[i] == Op::kEqual) {
      ++i, ++ia, ++ib;
      continue;
    }
    size_t start = i;
    int sa = ia, sb = ib;
    for (int c = 0; c < kContext && start > 0 && script[start - 1] == Op::kEqual; ++c) {
      --start, --sa, --sb;
    }
    size_t end = i;
    for (;;) {
      while (end < script.size() && script[end] != Op::kEqual) ++end;
      size_t equal = end;
      while (equal < script.size() && script[equal] == Op::kEqual) ++equal;
      // Six equal lines between two changes join them into one hunk. Seven split them, three going
      // to each side and one left out, so hunks never overlap.
      if (equal < script.size() && equal - end <= 2 * kContext) {
        end = equal;
        continue;
      }
      end = std::min(equal, end + kContext);
      break;
    }
    int count_a = 0, count_b = 0;
    for (size_t j = start; j < end; ++j) {
      count_a += script[j] != Op::kInsert;
      count_b += script[j] != Op::kDelete;
    }
    out += "@@ -" + Range(sa, count_a) + " +" + Range(sb, count_b) + " @@\n";
    int xa = sa, xb = sb;
    for (size_t j = start; j < end; ++j) {
      // An equal line is printed from a, but both counters must move, as they become ia and ib for
      // the next hunk.
      if (script[j] == Op::kEqual) AppendLine(out, ' ', la[xa++]), ++xb;
      if (script[j] == Op::kDelete) AppendLine(out, '-', la[xa++]);
      if (script[j] == Op::kInsert) AppendLine(out, '+', lb[xb++]);
    }
    i = end;
    ia = xa, ib = xb;
  }
  return out;
}

}  // namespace ertkit

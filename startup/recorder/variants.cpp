#include "variants.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <string_view>

#include "elf_file.hpp"

namespace {

// Besides its IFUNCs, the C library asks the CPU for its caches by the
// vendor's own method, in a plain branch at start-up that no resolver shows,
// so the queries are named here: each run reaches one of them (Intel's and
// Zhaoxin's go on to the common part). Debian 12's C library has them in
// __libc_start_main's section, where naming them all moves no code; it
// keeps the file the same whatever the vendor. GCC's clones of them carry a suffix
// (".constprop.0").
constexpr std::array cacheQueries{"get_common_cache_info", "handle_amd", "handle_intel",
                                  "handle_zhaoxin", "intel_check_word"};

std::string_view withoutCloneSuffix(std::string_view name) {
  return name.substr(0, name.find('.'));
}

// The classes of functions joined so far, each named by one of its members.
class Classes {
 public:
  explicit Classes(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

void joinAll(Classes& classes, const std::vector<std::size_t>& members) {
  for (std::size_t i = 1; i < members.size(); ++i) {
    classes.join(members[0], members[i]);
  }
}

// The addresses that `code`, placed at `start`, loads with a RIP-relative
// lea: in a resolver, the functions it chooses between.
std::vector<std::uint64_t> leaTargets(const std::string& code, std::uint64_t start) {
  // REX.W (with or without REX.R), 8D, ModRM with mod 00 and r/m 101: lea of
  // the address at a 32-bit displacement from the next instruction.
  constexpr std::size_t length = 7;
  std::vector<std::uint64_t> targets;
  for (std::size_t at = 0; at + length <= code.size(); ++at) {
    const auto rex = static_cast<unsigned char>(code[at]);
    const auto opcode = static_cast<unsigned char>(code[at + 1]);
    const auto modrm = static_cast<unsigned char>(code[at + 2]);
    if ((rex & 0xFBU) != 0x48U || opcode != 0x8DU || (modrm & 0xC7U) != 0x05U) {
      continue;
    }
    const auto displacement = readAt<std::int32_t>(code, at + 3, "a resolver's code");
    targets.push_back(start + at + length + static_cast<std::uint64_t>(displacement));
  }
  return targets;
}

}  // namespace

std::vector<std::vector<std::size_t>> variantFamilies(const std::vector<Symbol>& functions,
                                                      const std::vector<Resolver>& resolvers) {
  Classes classes(functions.size());
  std::vector<bool> member(functions.size(), false);
  auto joinAsFamily = [&](const std::vector<std::size_t>& family) {
    if (family.size() > 1) {
      joinAll(classes, family);
      for (const std::size_t i : family) {
        member[i] = true;
      }
    }
  };
  // A resolver loads the address of each function it may return; only a
  // function's own start counts, not data or the middle of code. A function
  // that two resolvers may pick (memcpy's and memmove's are the same code)
  // joins their families into one.
  for (const Resolver& resolver : resolvers) {
    std::vector<std::size_t> candidates;
    for (const std::uint64_t target : leaTargets(resolver.code, resolver.start)) {
      const std::optional<std::size_t> index = symbolAt(functions, target);
      if (index && functions[*index].start == target &&
          std::find(candidates.begin(), candidates.end(), *index) == candidates.end()) {
        candidates.push_back(*index);
      }
    }
    joinAsFamily(candidates);
  }
  std::vector<std::size_t> queries;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const std::string_view name = withoutCloneSuffix(functions[i].name);
    if (symbolAt(functions, functions[i].start) == i &&
        std::find(cacheQueries.begin(), cacheQueries.end(), name) != cacheQueries.end()) {
      queries.push_back(i);
    }
  }
  joinAsFamily(queries);

  std::map<std::size_t, std::vector<std::size_t>> byClass;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (member[i]) {
      byClass[classes.find(i)].push_back(i);
    }
  }
  std::vector<std::vector<std::size_t>> families;
  for (auto& [root, family] : byClass) {
    std::sort(family.begin(), family.end(), [&](std::size_t a, std::size_t b) {
      return functions[a].name < functions[b].name;
    });
    families.push_back(std::move(family));
  }
  return families;
}

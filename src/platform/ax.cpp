/*
 * Implements element handles, value equality and access to the installed accessibility backend.
 * Copies of an Element share one Handle, so a time-out set through one copy shows in the others,
 * while handles built separately from the same key compare equal but keep their own time-outs.
 */
#include "platform/ax.h"

#include <type_traits>

#include "platform/installed.h"

namespace tolka::platform {

struct Element::Handle {
  ElementKey key;
  std::optional<float> timeout;
};

Element::Element(ElementKey key) : handle_(std::make_shared<Handle>(Handle{key, std::nullopt})) {}

const ElementKey& Element::key() const {
  // Stands in for a null element's key, so the returned reference stays valid.
  static const ElementKey none;
  return handle_ ? handle_->key : none;
}

std::optional<float> Element::messagingTimeout() const { return handle_ ? handle_->timeout : std::nullopt; }

void Element::setMessagingTimeout(float seconds) const {
  if (handle_) handle_->timeout = seconds;
}

bool operator==(const Element& a, const Element& b) {
  // Without this test a null element would equal a real one whose key is pid 0, id 0.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.key() == b.key();
}

size_t ElementHash::operator()(const Element& element) const {
  const ElementKey& key = element.key();
  // The time-out stays out of the hash because equality ignores it too.
  return std::hash<std::uint64_t>()(key.id) ^ (std::hash<pid_t>()(key.pid) << 1);
}

namespace {

std::optional<double> number(const AXAny& v) {
  if (auto i = v.get<std::int64_t>()) return static_cast<double>(*i);
  if (auto d = v.get<double>()) return *d;
  return std::nullopt;
}

}  // namespace

bool cfEqual(const AXAny& a, const AXAny& b) {
  auto na = number(a);
  auto nb = number(b);
  // Integer 1 equals double 1.0 here, before the type test below could reject them; a number
  // against a Boolean or string gives false.
  if (na || nb) return na && nb && *na == *nb;
  // From here on both sides hold the same type, so dereferencing b's value below cannot hit null.
  if (a.value.index() != b.value.index()) return false;
  if (auto arr = a.get<AXAny::Array>()) {
    const auto& other = *b.get<AXAny::Array>();
    if (arr->size() != other.size()) return false;
    for (size_t i = 0; i < arr->size(); ++i) {
      if (!cfEqual((*arr)[i], other[i])) return false;
    }
    return true;
  }
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, AXAny::Array>) {
          return true;  // arrays were compared above
        } else {
          return x == *b.get<T>();
        }
      },
      a.value);
}

namespace {
Installed<AXBackend> installed("accessibility backend");
}

AXBackend& axBackend() { return installed.get(); }

void installAX(AXBackend* backend) { installed.install(backend); }

bool axIsProcessTrusted() { return axBackend().isProcessTrusted(); }

}  // namespace tolka::platform

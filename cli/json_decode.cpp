#include "json_decode.h"

#include <nlohmann/json.hpp>

#include "text.h"

namespace {

using json = nlohmann::json;

// A SAX handler that walks the document without building it: ignored members cost a depth
// counter, so deep or large inputs need no memory beyond the fields that are filled.
class recordDecoder final : public nlohmann::json_sax<json> {
 public:
  explicit recordDecoder(const jsonObject& root) : root_(root) {}

  bool null() override {
    if (skipped()) return true;
    if (frames_.empty()) return true;  // a null document leaves every field empty
    if (frames_.back().list) {
      frames_.back().list->append();
      return true;
    }
    if (pendingList_) pendingList_->clear();
    clearPending();
    return true;
  }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool string(string_t& val) override {
    if (skipped()) return true;
    if (!pendingString_) return false;
    *pendingString_ = val;
    clearPending();
    return true;
  }

  bool start_object(std::size_t) override {
    if (enterSkipped()) return true;
    if (frames_.empty()) {
      frames_.push_back({root_, nullptr});
    } else if (frames_.back().list) {
      frames_.push_back({frames_.back().list->append(), nullptr});
    } else {
      return false;
    }
    return true;
  }

  bool key(string_t& k) override {
    if (skipDepth_ > 0) return true;
    const jsonObject& o = frames_.back().object;
    for (const auto& [name, field] : o.strings)
      if (equalFold(name, k)) return pendingString_ = field, true;
    for (const auto& [name, list] : o.lists)
      if (equalFold(name, k)) return pendingList_ = &list, true;
    skipNext_ = true;
    return true;
  }

  bool end_object() override {
    if (leaveSkipped()) return true;
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (enterSkipped()) return true;
    if (!pendingList_) return false;
    pendingList_->clear();
    frames_.push_back({jsonObject{}, pendingList_});
    clearPending();
    return true;
  }

  bool end_array() override {
    if (leaveSkipped()) return true;
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct frame {
    jsonObject object;     // for an object: where its members go
    const jsonList* list;  // for an array: the list its elements join
  };

  // A scalar is accepted only where it is skipped; strings and null are handled above.
  bool scalar() { return skipped(); }

  // Whether the current scalar belongs to a skipped value; consumes a pending skip.
  bool skipped() {
    if (skipDepth_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    return false;
  }
  bool enterSkipped() {
    if (skipDepth_ > 0 || skipNext_) {
      skipNext_ = false;
      ++skipDepth_;
      return true;
    }
    return false;
  }
  bool leaveSkipped() {
    if (skipDepth_ == 0) return false;
    --skipDepth_;
    return true;
  }
  void clearPending() {
    pendingString_ = nullptr;
    pendingList_ = nullptr;
  }

  const jsonObject& root_;
  std::vector<frame> frames_;
  std::string* pendingString_ = nullptr;
  const jsonList* pendingList_ = nullptr;
  bool skipNext_ = false;
  unsigned long skipDepth_ = 0;
};

}  // namespace

result<void> decodeJSON(std::string_view text, const jsonObject& root) {
  std::string clean = validUtf8(text);
  recordDecoder decoder(root);
  try {
    if (json::sax_parse(clean, &decoder, json::input_format_t::json, true)) return {};
  } catch (const std::exception&) {
    // The parser's own failures are reported like a broken rule.
  }
  return error{"not a JSON record of the expected form"};
}

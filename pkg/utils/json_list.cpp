#include "pkg/utils/json_list.h"

#include <string>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::utils {

namespace {

using nlohmann::json;

// Builds one value from SAX events; the containers open are kept as pointers,
// which stay valid since only the innermost one grows.
class Builder {
 public:
  bool Empty() const { return stack_.empty(); }
  void Key(std::string k) { key_ = std::move(k); }
  // A finished scalar; true when it completed the value.
  bool Scalar(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Put(std::move(v));
    return false;
  }
  void Open(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      stack_.push_back(&root_);
    } else {
      stack_.push_back(Put(std::move(v)));
    }
  }
  // True when it closed the outermost container.
  bool Close() {
    stack_.pop_back();
    return stack_.empty();
  }
  json Take() { return std::move(root_); }
  json& Root() { return root_; }

 private:
  json* Put(json v) {
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  json root_;
  std::vector<json*> stack_;
  std::string key_;
};

// Routes the events of the body: members of the top object into `head`, the
// list member's items one by one to `item` (or only counted).
class Scanner : public nlohmann::json_sax<json> {
 public:
  Scanner(const ListKey& is_list, const std::function<bool(const json&)>* item) : is_list_(is_list), item_(item) {}

  ListedBody out;
  bool stopped = false;
  std::string error;

  bool null() override { return Value(json()); }
  bool boolean(bool v) override { return Value(json(v)); }
  bool number_integer(number_integer_t v) override { return Value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Value(json(v)); }
  bool string(string_t& v) override { return Value(json(std::move(v))); }
  bool binary(binary_t& v) override { return Value(json::binary(v)); }

  bool start_object(std::size_t) override { return Open(json::object()); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_array() override { return Close(); }

  bool key(string_t& k) override {
    if (skip_depth_ > 0) return true;
    if (depth_ == 1) {
      in_list_member_ = is_list_(k);
      if (!in_list_member_) head_.Key(k);
      return true;
    }
    if (list_depth_ > 0)
      item_builder_.Key(k);
    else
      head_.Key(k);
    return true;
  }

  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override {
    error = fmt::Sprintf("JSON tidak valid pada posisi %d: %s", static_cast<int64_t>(pos), e.what());
    return false;
  }

  json Head() { return head_.Take(); }

 private:
  // Inside the list array, at its item level or deeper.
  bool InItems() const { return list_depth_ > 0 && depth_ >= list_depth_; }

  // Every value built into the head or the current item counts; past the bound
  // the body is refused before its document grows further.
  bool Counted() {
    int64_t& n = InItems() ? item_values_ : head_values_;
    if (++n <= kMaxListPartValues) return true;
    error = fmt::Sprintf("JSON tidak valid: %s memuat lebih dari %d nilai", InItems() ? "satu baris" : "body",
                         kMaxListPartValues);
    return false;
  }

  bool Value(json v) {
    if (skip_depth_ > 0) return true;
    if (!(depth_ == 1 && in_list_member_) && !Counted()) return false;
    if (depth_ == 1 && in_list_member_) {
      // The list member is a scalar: no list (null) or the wrong type.
      out.has_list = out.has_list || !v.is_null();
      in_list_member_ = false;
      return true;
    }
    if (InItems()) {
      if (depth_ == list_depth_) {
        out.all_objects = false;
        return Item(std::move(v));
      }
      item_builder_.Scalar(std::move(v));
      return true;
    }
    head_.Scalar(std::move(v));
    return true;
  }

  bool Open(json v) {
    if (depth_ == 1 && in_list_member_) {
      ++depth_;
      out.has_list = true;
      if (v.is_array()) {
        out.list_is_array = true;
        list_depth_ = depth_;
      } else {
        skip_depth_ = depth_;  // an object under the list's key: not a list
      }
      return true;
    }
    ++depth_;
    if (skip_depth_ > 0) return true;
    if (!Counted()) return false;
    if (InItems()) {
      if (depth_ == list_depth_ + 1 && !v.is_object()) out.all_objects = false;
      item_builder_.Open(std::move(v));
      return true;
    }
    head_.Open(std::move(v));
    return true;
  }

  bool Close() {
    if (skip_depth_ > 0) {
      if (depth_ == skip_depth_) {
        skip_depth_ = 0;
        in_list_member_ = false;
      }
      --depth_;
      return true;
    }
    if (list_depth_ > 0 && depth_ == list_depth_) {
      list_depth_ = 0;
      in_list_member_ = false;
      --depth_;
      return true;
    }
    --depth_;
    if (InItems()) {
      if (item_builder_.Close()) return Item(item_builder_.Take());
      return true;
    }
    head_.Close();
    return true;
  }

  bool Item(json v) {
    item_values_ = 0;
    ++out.items;
    if (item_ == nullptr) return true;
    if (!(*item_)(v)) {
      stopped = true;
      return false;
    }
    return true;
  }

  const ListKey& is_list_;
  const std::function<bool(const json&)>* item_;
  Builder head_, item_builder_;
  int depth_ = 0;
  int list_depth_ = 0;  // depth inside the list array, 0 outside it
  int skip_depth_ = 0;  // depth of a list member that is no array, skipped
  bool in_list_member_ = false;
  int64_t head_values_ = 0, item_values_ = 0;
};

Status Run(std::string_view text, Scanner& s) {
  bool ok = json::sax_parse(text.begin(), text.end(), &s, nlohmann::detail::input_format_t::json, true);
  if (!ok && !s.stopped) return Fail(s.error.empty() ? std::string("JSON tidak valid") : s.error, ErrorKind::Invalid);
  return {};
}

}  // namespace

Result<ListedBody> ScanListedBody(std::string_view text, const ListKey& is_list) {
  Scanner s(is_list, nullptr);
  if (auto st = Run(text, s); !st) return std::unexpected(st.error());
  s.out.head = s.Head();
  return std::move(s.out);
}

Status EachListItem(std::string_view text, const ListKey& is_list, const std::function<bool(const json&)>& each) {
  Scanner s(is_list, &each);
  return Run(text, s);
}

}  // namespace tarvik::utils

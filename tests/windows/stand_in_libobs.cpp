// A stand-in for the part of libobs's settings objects (obs-data.h) that the
// translation and device code call, so that code runs in the Windows test
// program without a host. It is test code, linked into that program only; no
// obs.dll is involved (the program's imports are checked for that).
//
// What it does, as libobs 29 does: JSON text to an object (an object or an
// array at the top, the array read as an empty object; duplicate keys, a NUL
// written as \u0000, an integer beyond 64 bits, text after the value and
// nesting deeper than 2048 all refused; null members dropped), members kept in
// the byte order of their names (not the order they came), integers and reals
// told apart, typed getters that fall back to "", 0 and false, and compact JSON
// out (members in that order, the escapes jansson writes). tests/unit/
// host_json_test.cpp holds libobs and this file to the same expectations.
//
// For the preview drawing, which reads settings the host's way: default values
// kept apart from user values (the getters fall back to them; iterating and
// JSON out see user values only), and arrays that keep their object elements
// (other elements are dropped, as libobs drops them; JSON out writes an array
// as []).
//
// What it does not do: saving, autoselect, counting references of items (an
// item lives as long as its object; releasing one only clears the caller's
// pointer), or checking that text is valid UTF-8.
#include <obs-data.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Keeps settings in memory as a tree of reference-counted objects and arrays, and converts between
// that tree and JSON text. Parser walks the text once and stores members through the setters or
// replace(), so name order and replacement work alike for parsed and set values. Getters look
// among the user members first and then in a second object that holds the defaults, while
// iteration and JSON output touch user members alone. An object or array handed out by a getter
// carries a new reference for the caller to release; item and string pointers are borrowed from
// the object that holds them.
struct obs_data_item {
    std::string name;
    // Decides which of the value fields below counts; the others stay at their initial values,
    // because replace() resets the whole item before a new value is stored.
    obs_data_type type = OBS_DATA_NULL;
    std::string text;
    // For a number, chooses between `integer` and `real`; only the chosen one is filled in.
    bool integral = false;
    long long integer = 0;
    double real = 0;
    bool boolean = false;
    obs_data_t* object = nullptr;       // one reference held
    obs_data_array_t* array = nullptr;  // one reference held
    // Not a reference, just the way back to the list that obs_data_item_next walks. For a default
    // value it is the defaults object, not the object the default was set on.
    obs_data_t* parent = nullptr;
};

// Starts with one reference, owned by whoever created it; the parser passes that one on to the
// item that stores the array.
struct obs_data_array {
    long references = 1;
    std::vector<obs_data_t*> objects;  // one reference each
};

struct obs_data {
    long references = 1;
    // Sorted by name, with no name twice. The items are allocated one by one so that item pointers
    // given to callers stay valid when an insertion moves the vector's contents.
    std::vector<std::unique_ptr<obs_data_item>> items;
    std::string json;                // what obs_data_get_json last returned
    obs_data_t* defaults = nullptr;  // the default values, as members of an object of their own
};

namespace {

// The outermost object or array counts as level 1, so 2048 nested levels are accepted and the
// 2049th is refused. The bound also limits how deep the parser recurses.
constexpr int deepest = 2048;

// Looks among this object's own members only, never in its defaults. A null object simply has no
// members, which lets value() pass `defaults` along before any default has been set.
obs_data_item* find(obs_data_t* data, std::string_view name) {
    if (data == nullptr)
        return nullptr;
    for (const auto& item : data->items)
        if (item->name == name)
            return item.get();
    return nullptr;
}

// The user's member of this name, else the default one.
obs_data_item* value(obs_data_t* data, std::string_view name) {
    // Only the absence of a user member leads to the defaults. A user member of another type still
    // hides the default, and the typed getters then give their empty value.
    obs_data_item* item = find(data, name);
    return item != nullptr || data == nullptr ? item : find(data->defaults, name);
}

// The member of this name, made empty; a new one goes to its place in name order.
obs_data_item* replace(obs_data_t* data, std::string_view name) {
    // `data` must not be null; the public setters check that before they come here. The item comes
    // back with type OBS_DATA_NULL, so the caller has to set the type along with the value.
    obs_data_item* item = find(data, name);
    if (item == nullptr) {
        // Stops at the first name that is not smaller. With "a" and "c" present, "b" is inserted
        // before "c"; the comparison is by bytes, so "B" sorts ahead of "a".
        auto place = data->items.begin();
        while (place != data->items.end() && (*place)->name < name)
            ++place;
        item = data->items.insert(place, std::make_unique<obs_data_item>())->get();
        item->name = name;
        item->parent = data;
    } else {
        // The old value's references are given up before the reset below clears the pointers;
        // afterwards nothing would be left to release them through. Both calls accept null.
        obs_data_release(item->object);
        obs_data_array_release(item->array);
        // Copied first because the reset also wipes the name. Resetting in place, instead of
        // erasing and inserting, keeps the item's address and its position in the order.
        const std::string kept = item->name;
        *item = obs_data_item{};
        item->name = kept;
        item->parent = data;
    }
    return item;
}

// A recursive-descent reader over one text. Each step returns false at the first error and leaves
// the position where it stopped, and callers pass the failure straight up. Members stored before
// the error stay in the object, so after a failure the caller has to discard it.
class Parser {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    // The top-level value into `data`; false when the text is not JSON.
    bool document(obs_data_t* data) {
        // A document may have white space on both sides but nothing else: `{} x` parses the object
        // and then fails, since the position is not at the end. An array at the top is checked in
        // full with no list to receive its elements, which leaves `data` empty.
        skip_space();
        bool ok = false;
        if (peek() == '{')
            ok = object(data, 1);
        else if (peek() == '[')
            ok = array(1, nullptr);
        skip_space();
        return ok && at_ == text_.size();
    }

private:
    // Gives a NUL at the end of the text, which matches nothing the grammar looks for, so callers
    // need no separate end check.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    // Moves on only when the character matches, so a failed take() can be followed by a try at
    // something else.
    bool take(char c) {
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }
    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Compares without regard to what follows: in `trueish` the word `true` is taken, and the
    // caller then fails on the `i` where it needs a comma or a closing bracket.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }

    // `depth` is the level of this object itself. After a comma the loop insists on another name,
    // so `{"a":1,}` is refused.
    bool object(obs_data_t* data, int depth) {
        if (depth > deepest || !take('{'))
            return false;
        skip_space();
        if (take('}'))
            return true;
        // Names are remembered here because `data` alone can't reveal a duplicate: replace() would
        // overwrite the first value, and a null member is not stored at all. With this list
        // `{"a":null,"a":1}` is refused too. Names are compared after their escapes are decoded.
        std::vector<std::string> seen;
        do {
            skip_space();
            std::string name;
            if (!string(name))
                return false;
            for (const std::string& other : seen)
                if (other == name)
                    return false;
            seen.push_back(name);
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            if (!member(data, name, depth))
                return false;
            skip_space();
        } while (take(','));
        return take('}');
    }

    // The elements that are objects go to `list` when there is one.
    bool array(int depth, obs_data_array_t* list) {
        if (depth > deepest || !take('['))
            return false;
        skip_space();
        if (take(']'))
            return true;
        // Elements are parsed as members with an empty name in a throwaway object, so arrays and
        // objects share member().
        obs_data_t* scratch = obs_data_create();
        bool ok = true;
        do {
            skip_space();
            ok = member(scratch, "", depth);
            // obs_data_get_obj adds a reference, and the list takes that one over. The element
            // therefore outlives both its replacement in `scratch` by the next one and the release
            // of `scratch` below.
            if (obs_data_t* element = ok && list != nullptr ? obs_data_get_obj(scratch, "") : nullptr)
                list->objects.push_back(element);
            skip_space();
        } while (ok && take(','));
        obs_data_release(scratch);
        return ok && take(']');
    }

    // Chooses the kind of value by its first character and stores it under `name`. `depth` is the
    // level of the container, so a nested object or array is parsed at one level more.
    bool member(obs_data_t* data, const std::string& name, int depth) {
        const char c = peek();
        if (c == '{') {
            // The child is filled before it is attached, so a broken child never becomes a member;
            // on failure its only reference is dropped here. On success that same reference moves
            // into the item without another being added.
            obs_data_t* child = obs_data_create();
            if (!object(child, depth + 1)) {
                obs_data_release(child);
                return false;
            }
            obs_data_item* item = replace(data, name);
            item->type = OBS_DATA_OBJECT;
            item->object = child;
            return true;
        }
        if (c == '[') {
            obs_data_array_t* list = new obs_data_array;
            if (!array(depth + 1, list)) {
                obs_data_array_release(list);
                return false;
            }
            obs_data_item* item = replace(data, name);
            item->type = OBS_DATA_ARRAY;
            item->array = list;
            return true;
        }
        if (c == '"') {
            std::string value;
            if (!string(value))
                return false;
            obs_data_set_string(data, name.c_str(), value.c_str());
            return true;
        }
        for (const bool value : {true, false}) {
            if (word(value ? "true" : "false")) {
                obs_data_set_bool(data, name.c_str(), value);
                return true;
            }
        }
        // Accepted as valid JSON but nothing is stored, so a later lookup finds the member absent.
        if (word("null"))
            return true;
        return number(data, name);
    }

    // Follows the JSON grammar by hand to find where the number ends, and only then converts it,
    // because strtod alone would accept forms that JSON does not, such as hexadecimal or `inf`.
    bool number(obs_data_t* data, const std::string& name) {
        const std::size_t start = at_;
        take('-');
        // A leading zero stands alone. In `01` only the `0` is taken, and the caller then fails on
        // the `1`.
        if (take('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        } else {
            return false;
        }
        // A fraction or an exponent makes the number real whatever its value: `5` is an integer,
        // while `5.0` and `5e0` are reals.
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++at_;
            // At most one sign: the minus is tried only when there was no plus.
            if (!take('+'))
                take('-');
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++at_;
        }
        const std::string digits(text_.substr(start, at_ - start));
        if (integral) {
            long long value = 0;
            // from_chars reports a value that does not fit instead of clamping it:
            // 9223372036854775807 is stored, and 9223372036854775808 fails the whole document.
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc() || end != digits.data() + digits.size())
                return false;
            obs_data_set_int(data, name.c_str(), value);
            return true;
        }
        const double value = std::strtod(digits.c_str(), nullptr);
        // strtod turns an overflow such as `1e400` into infinity, which JSON could not express on
        // the way out.
        if (!std::isfinite(value))
            return false;
        // Stored through replace() directly, leaving `integral` at the false that the reset gave
        // it.
        obs_data_item* item = replace(data, name);
        item->type = OBS_DATA_NUMBER;
        item->real = value;
        return true;
    }

    // Reads exactly four hex digits, most significant first, in either case: `00e9` gives 0xE9. On
    // failure the value is incomplete and must not be used.
    bool hex4(unsigned& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
            ++at_;
        }
        return true;
    }

    // Writes one code point in one to four bytes, with six bits in each byte after the first.
    // U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. escape() never
    // passes a lone surrogate.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Called with the position just after the backslash; appends the decoded character to `out`.
    bool escape(std::string& out) {
        const char c = peek();
        ++at_;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        unsigned code;
        // Zero is refused because strings leave here as C strings, which a NUL would cut short. A
        // low surrogate is refused because it has meaning only after a high one.
        if (!hex4(code) || code == 0 || (code >= 0xDC00 && code <= 0xDFFF))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        return true;
    }

    // Appends the decoded text to `out`, which callers pass in empty. Reaching the end of the text
    // before the closing quote is a failure.
    bool string(std::string& out) {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 text
            // would be negative and refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
                out += c;
            else if (!escape(out))
                return false;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Appends to `out`, so nested objects are written into the same string by recursion.
void write_object(std::string& out, const obs_data_t* data) {
    out += '{';
    bool first = true;
    for (const auto& item : data->items) {
        if (!first)
            out += ',';
        first = false;
        write_string(out, item->name);
        out += ':';
        switch (item->type) {
            case OBS_DATA_STRING:
                write_string(out, item->text);
                break;
            case OBS_DATA_NUMBER:
                if (item->integral) {
                    out += std::to_string(item->integer);
                } else {
                    char number[32];
                    // Seventeen significant digits are enough for a double to read back as the
                    // same value, at the price of output such as 0.10000000000000001 for 0.1.
                    std::snprintf(number, sizeof number, "%.17g", item->real);
                    out += number;
                    // Keeps a real a real when it is parsed again: 5.0 prints as `5`, which would
                    // come back as an integer, so it becomes `5.0`. Text with an exponent, such as
                    // `1e+20`, needs nothing added.
                    if (std::string_view(number).find_first_of(".eE") == std::string_view::npos)
                        out += ".0";
                }
                break;
            case OBS_DATA_BOOLEAN:
                out += item->boolean ? "true" : "false";
                break;
            case OBS_DATA_OBJECT:
                write_object(out, item->object);
                break;
            default:
                out += "[]";
        }
    }
    out += '}';
}

// The type is checked after the lookup has settled on one member. With a user string "5" over a
// default integer 3, obs_data_get_int gives 0, not 3.
obs_data_item* typed(obs_data_t* data, const char* name, obs_data_type type) {
    obs_data_item* item = value(data, name);
    return item != nullptr && item->type == type ? item : nullptr;
}

}  // namespace

// The caller owns the one reference the new object starts with.
obs_data_t* obs_data_create() { return new obs_data; }

obs_data_t* obs_data_create_from_json(const char* json_string) {
    obs_data_t* data = obs_data_create();
    // The parser may have stored some members before it failed, so the object is released below
    // instead of being returned half filled.
    if (json_string != nullptr && Parser(json_string).document(data))
        return data;
    std::fprintf(stderr, "obs-data stand-in: not a JSON object or array\n");
    obs_data_release(data);
    return nullptr;
}

// Dropping the last reference also drops the ones held by the members and the defaults; a child
// that someone else still holds survives its parent. Null is accepted, which callers here rely on.
void obs_data_release(obs_data_t* data) {
    if (data == nullptr || --data->references > 0)
        return;
    for (const auto& item : data->items) {
        obs_data_release(item->object);
        obs_data_array_release(item->array);
    }
    obs_data_release(data->defaults);
    delete data;
}

const char* obs_data_get_json(obs_data_t* data) {
    if (data == nullptr)
        return nullptr;
    // The text lives in the object, so the returned pointer is good until the next call for the
    // same object or its release.
    data->json.clear();
    write_object(data->json, data);
    return data->json.c_str();
}

void obs_data_set_string(obs_data_t* data, const char* name, const char* val) {
    if (data == nullptr || name == nullptr)
        return;
    obs_data_item* item = replace(data, name);
    item->type = OBS_DATA_STRING;
    // A null value is stored as an empty string; the member then exists and counts as a user
    // value.
    item->text = val != nullptr ? val : "";
}

void obs_data_set_int(obs_data_t* data, const char* name, long long val) {
    if (data == nullptr || name == nullptr)
        return;
    obs_data_item* item = replace(data, name);
    item->type = OBS_DATA_NUMBER;
    item->integral = true;
    item->integer = val;
}

void obs_data_set_bool(obs_data_t* data, const char* name, bool val) {
    if (data == nullptr || name == nullptr)
        return;
    obs_data_item* item = replace(data, name);
    item->type = OBS_DATA_BOOLEAN;
    item->boolean = val;
}

const char* obs_data_get_string(obs_data_t* data, const char* name) {
    return obs_data_item_get_string(value(data, name));
}

long long obs_data_get_int(obs_data_t* data, const char* name) {
    obs_data_item* item = typed(data, name, OBS_DATA_NUMBER);
    if (item == nullptr)
        return 0;
    // A real loses its fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return item->integral ? item->integer : static_cast<long long>(item->real);
}

double obs_data_get_double(obs_data_t* data, const char* name) {
    return obs_data_item_get_double(value(data, name));
}

bool obs_data_get_bool(obs_data_t* data, const char* name) {
    return obs_data_item_get_bool(value(data, name));
}

obs_data_t* obs_data_get_obj(obs_data_t* data, const char* name) {
    obs_data_item* item = typed(data, name, OBS_DATA_OBJECT);
    if (item == nullptr)
        return nullptr;
    // The reference is added for the caller, who must release it even after only reading from the
    // object.
    ++item->object->references;
    return item->object;
}

obs_data_item_t* obs_data_first(obs_data_t* data) {
    return data == nullptr || data->items.empty() ? nullptr : data->items.front().get();
}

// Sees user members only, unlike the getters by name, which fall back to the defaults.
obs_data_item_t* obs_data_item_byname(obs_data_t* data, const char* name) { return find(data, name); }

bool obs_data_item_next(obs_data_item_t** item) {
    if (item == nullptr || *item == nullptr)
        return false;
    // The position is looked up again from the item's address on each step, so a member added
    // between two steps does not upset the walk. After the last item the caller's pointer becomes
    // null and the result is false.
    const auto& items = (*item)->parent->items;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index].get() == *item) {
            *item = index + 1 < items.size() ? items[index + 1].get() : nullptr;
            return *item != nullptr;
        }
    }
    *item = nullptr;
    return false;
}

void obs_data_item_release(obs_data_item_t** item) {
    if (item != nullptr)
        *item = nullptr;
}

obs_data_type obs_data_item_gettype(obs_data_item_t* item) {
    return item == nullptr ? OBS_DATA_NULL : item->type;
}

const char* obs_data_item_get_name(obs_data_item_t* item) {
    return item == nullptr ? nullptr : item->name.c_str();
}

const char* obs_data_item_get_string(obs_data_item_t* item) {
    return item != nullptr && item->type == OBS_DATA_STRING ? item->text.c_str() : "";
}

enum obs_data_number_type obs_data_item_numtype(obs_data_item_t* item) {
    if (item == nullptr || item->type != OBS_DATA_NUMBER)
        return OBS_DATA_NUM_INVALID;
    return item->integral ? OBS_DATA_NUM_INT : OBS_DATA_NUM_DOUBLE;
}

long long obs_data_item_get_int(obs_data_item_t* item) {
    if (item == nullptr || item->type != OBS_DATA_NUMBER)
        return 0;
    return item->integral ? item->integer : static_cast<long long>(item->real);
}

double obs_data_item_get_double(obs_data_item_t* item) {
    if (item == nullptr || item->type != OBS_DATA_NUMBER)
        return 0;
    return item->integral ? static_cast<double>(item->integer) : item->real;
}

bool obs_data_item_get_bool(obs_data_item_t* item) {
    return item != nullptr && item->type == OBS_DATA_BOOLEAN && item->boolean;
}

// True for a member of whatever type, even one holding "", 0 or false; a default alone does not
// count.
bool obs_data_has_user_value(obs_data_t* data, const char* name) {
    return name != nullptr && find(data, name) != nullptr;
}

namespace {

// The defaults object is made on first use and then belongs to `data`. Since it is an ordinary
// object, the ordinary setters can fill it, and a default never overwrites a user value, whichever
// was set first.
obs_data_t* defaults_of(obs_data_t* data) {
    if (data->defaults == nullptr)
        data->defaults = obs_data_create();
    return data->defaults;
}

}  // namespace

void obs_data_set_default_string(obs_data_t* data, const char* name, const char* val) {
    if (data != nullptr)
        obs_data_set_string(defaults_of(data), name, val);
}

void obs_data_set_default_int(obs_data_t* data, const char* name, long long val) {
    if (data != nullptr)
        obs_data_set_int(defaults_of(data), name, val);
}

void obs_data_set_default_bool(obs_data_t* data, const char* name, bool val) {
    if (data != nullptr)
        obs_data_set_bool(defaults_of(data), name, val);
}

void obs_data_set_default_obj(obs_data_t* data, const char* name, obs_data_t* obj) {
    if (data == nullptr || name == nullptr || obj == nullptr)
        return;
    obs_data_item* item = replace(defaults_of(data), name);
    item->type = OBS_DATA_OBJECT;
    item->object = obj;
    // The item shares the object instead of copying it. The caller keeps its own reference and
    // still has to release it, and later changes to `obj` show through the default.
    ++obj->references;
}

obs_data_array_t* obs_data_get_array(obs_data_t* data, const char* name) {
    obs_data_item* item = typed(data, name, OBS_DATA_ARRAY);
    if (item == nullptr)
        return nullptr;
    ++item->array->references;
    return item->array;
}

size_t obs_data_array_count(obs_data_array_t* array) { return array == nullptr ? 0 : array->objects.size(); }

obs_data_t* obs_data_array_item(obs_data_array_t* array, size_t idx) {
    if (array == nullptr || idx >= array->objects.size())
        return nullptr;
    // As with obs_data_get_obj, each call gives the caller a reference to release; an index past
    // the end gives null and no reference.
    ++array->objects[idx]->references;
    return array->objects[idx];
}

// Mirrors obs_data_release, and the two call each other to take down nested values. Elements lose
// only the array's reference, so one obtained earlier through obs_data_array_item stays usable.
void obs_data_array_release(obs_data_array_t* array) {
    if (array == nullptr || --array->references > 0)
        return;
    for (obs_data_t* object : array->objects)
        obs_data_release(object);
    delete array;
}

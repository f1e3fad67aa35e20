#include "platform/PropertyList.h"
#include "platform/PropertyListLibrary.h"
#include "platform/PropertyListLimits.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace ondara::platform {

namespace {

// The libplist function `name`, looked up once per place of use. Callers
// check propertyListLibrary() first.
#define PLIST(name)                                                                                \
    ([] {                                                                                          \
        static const auto function =                                                               \
            reinterpret_cast<decltype(&::name)>(propertyListFunction(#name));                      \
        return function;                                                                           \
    }())

struct PlistFree {
    void operator()(plist_t node) const { PLIST(plist_free)(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// propertyListProblem has bounded the nesting already; the bound here keeps
// the recursion safe on its own.
std::optional<Value> toValue(plist_t node, int depth) {
    if (depth > kMaximumNesting) {
        return std::nullopt;
    }
    switch (PLIST(plist_get_node_type)(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        PLIST(plist_get_string_val)(node, &text);
        Value value(std::string(text ? text : ""));
        std::free(text);
        return value;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        PLIST(plist_get_uint_val)(node, &number);
        return Value::integer(static_cast<int64_t>(number));
    }
    case PLIST_UID: {
        uint64_t number = 0;
        PLIST(plist_get_uid_val)(node, &number);
        return Value::integer(static_cast<int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        PLIST(plist_get_real_val)(node, &number);
        return Value::real(number);
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        PLIST(plist_get_bool_val)(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        PLIST(plist_get_data_val)(node, &bytes, &length);
        Data data(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
        std::free(bytes);
        return Value(std::move(data));
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        PLIST(plist_get_date_val)(node, &seconds, &microseconds);
        return Value::integer(seconds);
    }
    case PLIST_ARRAY: {
        // Walked with an iterator: libplist finds an item by its index in
        // time that grows with the index in lists it read from binary form.
        Array array;
        array.reserve(PLIST(plist_array_get_size)(node));
        plist_array_iter iterator = nullptr;
        PLIST(plist_array_new_iter)(node, &iterator);
        for (;;) {
            plist_t item = nullptr;
            PLIST(plist_array_next_item)(node, iterator, &item);
            if (!item) {
                break;
            }
            auto converted = toValue(item, depth + 1);
            if (!converted) {
                std::free(iterator);
                return std::nullopt;
            }
            array.push_back(std::move(*converted));
        }
        std::free(iterator);
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary table;
        plist_dict_iter iterator = nullptr;
        PLIST(plist_dict_new_iter)(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            PLIST(plist_dict_next_item)(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto converted = toValue(item, depth + 1);
            if (!converted) {
                std::free(key);
                std::free(iterator);
                return std::nullopt;
            }
            table.insert_or_assign(std::string(key ? key : ""), std::move(*converted));
            std::free(key);
        }
        std::free(iterator);
        return Value(std::move(table));
    }
    default:
        return std::nullopt;
    }
}

plist_t toPlist(const Value& value) {
    if (const auto* text = value.asString()) {
        return PLIST(plist_new_string)(text->c_str());
    }
    if (const auto* number = value.asNumber()) {
        return number->isReal ? PLIST(plist_new_real)(number->real)
                              : PLIST(plist_new_uint)(static_cast<uint64_t>(number->integer));
    }
    if (const auto* data = value.asData()) {
        return PLIST(plist_new_data)(reinterpret_cast<const char*>(data->data()), data->size());
    }
    if (const auto* flag = value.asBool()) {
        return PLIST(plist_new_bool)(*flag);
    }
    if (const auto* array = value.asArray()) {
        plist_t node = PLIST(plist_new_array)();
        for (const auto& item : *array) {
            PLIST(plist_array_append_item)(node, toPlist(item));
        }
        return node;
    }
    plist_t node = PLIST(plist_new_dict)();
    for (const auto& [key, item] : *value.asDictionary()) {
        PLIST(plist_dict_set_item)(node, key.c_str(), toPlist(item));
    }
    return node;
}

} // namespace

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error) {
    const auto fail = [&](const char* problem) -> std::optional<Value> {
        if (error) {
            *error = problem;
        }
        return std::nullopt;
    };
    if (bytes.empty()) {
        return fail("the document is empty");
    }
    if (std::string problem; !propertyListLibrary(&problem)) {
        return fail(problem.c_str());
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return fail("the document is too large");
    }
    if (const auto problem = propertyListProblem(bytes)) {
        return fail(problem->c_str());
    }
    plist_t root = nullptr;
    PLIST(plist_from_memory)(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return fail("not a well-formed property list");
    }
    PlistHandle owner(root);
    auto value = toValue(root, 0);
    if (!value) {
        return fail("the property list holds an unsupported or too deeply nested value");
    }
    return value;
}

std::optional<std::string> xmlPropertyList(const Value& value, std::string* error) {
    if (!propertyListLibrary(error)) {
        return std::nullopt;
    }
    PlistHandle node(toPlist(value));
    char* xml = nullptr;
    uint32_t length = 0;
    PLIST(plist_to_xml)(node.get(), &xml, &length);
    std::string text(xml ? xml : "", length);
    PLIST(plist_to_xml_free)(xml);
    return text;
}

} // namespace ondara::platform

// Unarchives arbitrary bytes with a few registered classes, some nesting and arrays of objects.
#include <cstdlib>

#include "Outside/Base/KeyedArchive.h"

namespace {

struct Node : outside::SecureCoding {
    std::string name;
    std::int64_t count = 0;
    std::vector<std::shared_ptr<Node>> children;
    std::shared_ptr<Node> next;
    std::string_view archiveClassName() const override { return "FuzzNode"; }
    void encodeWithCoder(outside::KeyedArchiver& c) const override {
        c.encodeString("name", name);
        c.encodeInt64("count", count);
        c.encodeArrayOfObjects("children", children);
        c.encodeObject("next", next);
    }
};

// Inherits the fields and the encoding, so a leaf's archive differs from a node's only in the
// class name.
struct Leaf : Node {
    std::string_view archiveClassName() const override { return "FuzzLeaf"; }
};

// Fills the object its caller made, so one body serves both classes. The keys from "flag" to
// "extra" are never written by encodeWithCoder; they are read, and the results dropped, only to
// run each typed decoder on arbitrary input.
std::shared_ptr<outside::SecureCoding> decodeNode(outside::KeyedUnarchiver& c, std::shared_ptr<Node> n) {
    n->name = c.decodeString("name").value_or("");
    n->count = c.decodeInt64("count");
    c.decodeBool("flag");
    c.decodeDouble("scale");
    c.decodeData("data");
    c.decodeDate("when");
    c.decodeValue("extra");
    // When the array does not decode, `children` stays empty and decoding goes on.
    if (auto children = c.decodeArrayOfObjectsOfClasses<Node>("children", {"FuzzNode"})) n->children = *children;
    n->next = c.decodeObjectOfClass<Node>("next", {"FuzzNode", "FuzzLeaf"});
    return n;
}

// The initialiser runs during static initialisation, so the classes are registered before the
// first input arrives.
const bool registered = [] {
    outside::KeyedArchive::registerClass("FuzzNode", [](auto& c) { return decodeNode(c, std::make_shared<Node>()); });
    outside::KeyedArchive::registerClass("FuzzLeaf", [](auto& c) { return decodeNode(c, std::make_shared<Leaf>()); },
                                         {"FuzzNode"});
    // No class list in these decoding calls names "FuzzOther".
    outside::KeyedArchive::registerClass("FuzzOther", [](auto&) { return std::make_shared<Leaf>(); });
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto node = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Node>(std::span(data, size), {"FuzzNode"});
    if (!node) return 0;
    // Input that was accepted must archive and unarchive again; only success is checked, not that
    // the two graphs are equal.
    auto bytes = outside::KeyedArchiver::archivedData(**node);
    if (!bytes) std::abort();
    if (!outside::KeyedUnarchiver::unarchivedObjectOfClasses<Node>(*bytes, {"FuzzNode"})) std::abort();
    return 0;
}

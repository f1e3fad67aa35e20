#include "app/ComputerLists.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "sensors/Localization.h"
#include "sensors/StringFormat.h"

namespace {

bool nameIsTaken(const std::vector<ComputerListPresentationNode::Node>& nodes,
                 const std::string& name) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const auto& node) { return node->name() == name; });
}

// `base`, else "`base` 2", "`base` 3", ... the first one not taken.
std::string freeName(const std::vector<ComputerListPresentationNode::Node>& nodes,
                     const std::string& base) {
    std::string name = ondara::localizedString(base);
    for (unsigned number = 2; nameIsTaken(nodes, name); ++number) {
        name = ondara::localizedString(base) + ondara::formatString(" %u", number);
    }
    return name;
}

} // namespace

ComputerListPresentationNode::Node
ComputerListPresentationNode::initAsListNamed(const std::string& name,
                                              const ondara::platform::Array& members) {
    auto list = std::make_shared<ComputerListPresentationNode>();
    list->name_ = name;
    list->members_.emplace();
    for (const auto& entry : members) {
        const auto* pair = entry.asArray();
        if (!pair || pair->size() != 2 || !(*pair)[0].asString() || !(*pair)[1].asNumber()) {
            continue;
        }
        list->addMember(computer(*(*pair)[0].asString(),
                                 static_cast<uint16_t>((*pair)[1].asNumber()->integer)));
    }
    return list;
}

ComputerListPresentationNode::Node ComputerListPresentationNode::computer(const std::string& name,
                                                                          uint16_t port) {
    auto node = std::make_shared<ComputerListPresentationNode>();
    node->name_ = name;
    node->portNumber_ = port;
    return node;
}

void ComputerListPresentationNode::addMember(const Node& computer) {
    assert(members_ && "no node specified");
    computer->parent_ = this;
    members_->push_back(computer);
}

std::string ComputerListPresentationNode::presentedPortNumber() const {
    return isLeaf() ? ondara::formatString("%u", unsigned(portNumber_)) : std::string();
}

void ComputerListPresentationNode::setPresentedPortNumber(const std::string& text) {
    portNumber_ = static_cast<uint16_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::optional<ComputerListPresentationNode::ValidationError>
ComputerListPresentationNode::validateName(const std::optional<std::string>& name,
                                           const std::vector<Node>& siblings) const {
    if (!name) {
        return std::nullopt;
    }
    if (name->empty()) {
        return ValidationError{1, ondara::localizedString("The name must not be empty."),
                               ondara::localizedString("Please specify a valid name.")};
    }
    if (nameIsTaken(siblings, *name)) {
        return ValidationError{2, ondara::localizedString("This name is in use already."),
                               ondara::localizedString("Please specify a different name.")};
    }
    return std::nullopt;
}

void ComputerListPresentationNode::validatePresentedPortNumber(std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    const long port = std::strtol(value->c_str(), nullptr, 10);
    if (port < 1024) {
        *value = "1024";
    } else if (port > 65535) {
        *value = "65535";
    }
}

std::string ComputerListPresentationNode::description() const {
    std::string members = "(";
    if (members_) {
        for (const auto& member : *members_) {
            members += member->description();
        }
    }
    return ondara::formatString("%s: '%s' port: %u members: %s)\n", "ComputerListPresentationNode",
                                name_.c_str(), unsigned(portNumber_), members.c_str());
}

void ComputerLists::readComputerListsFromPreferences() {
    lists_.clear();
    const auto stored = domain_ ? domain_->objectForKey("ComputerLists") : std::nullopt;
    const auto* table = stored ? stored->asDictionary() : nullptr;
    if (!table) {
        return;
    }
    for (const auto& [name, entries] : *table) {
        if (const auto* members = entries.asArray()) {
            lists_.push_back(ComputerListPresentationNode::initAsListNamed(name, *members));
        }
    }
}

bool ComputerLists::writeComputerListsToPreferences() const {
    if (!domain_) {
        return false;
    }
    ondara::platform::Dictionary table;
    for (const auto& list : lists_) {
        ondara::platform::Array entries;
        for (const auto& [host, port] : hostPortPairsOfList(*list)) {
            entries.push_back(
                ondara::platform::Array{host, ondara::platform::Value::integer(port)});
        }
        table[list->name()] = std::move(entries);
    }
    domain_->setObject("ComputerLists", std::move(table));
    // The domain has logged why a save failed.
    return static_cast<bool>(domain_->synchronize());
}

ComputerLists::Node ComputerLists::addNewComputerListNode() {
    auto list = ComputerListPresentationNode::initAsListNamed(freeName(lists_, "New List"), {});
    lists_.push_back(list);
    return list;
}

ComputerLists::Node
ComputerLists::addNewComputerAsChildOfListNode(ComputerListPresentationNode& list) {
    auto computer = ComputerListPresentationNode::computer(
        freeName(*list.members(), "New Computer"), defaultPortNumber_);
    list.addMember(computer);
    return computer;
}

void ComputerLists::addComputerWithHostSpecifier(const std::string& host, uint16_t port,
                                                 ComputerListPresentationNode& list) {
    assert(!host.empty() && list.members() && "at least one parameter nil");
    if (!nameIsTaken(*list.members(), host)) {
        list.addMember(ComputerListPresentationNode::computer(host, port));
    }
}

std::vector<std::pair<std::string, uint16_t>>
ComputerLists::hostPortPairsOfList(const ComputerListPresentationNode& list) {
    std::vector<std::pair<std::string, uint16_t>> pairs;
    if (const auto* members = list.members()) {
        for (const auto& member : *members) {
            pairs.emplace_back(member->name(), member->portNumber());
        }
    }
    return pairs;
}

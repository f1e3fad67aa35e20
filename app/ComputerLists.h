#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "presentation/PreferenceDomain.h"

// One node of the computer-list tree: a named list of computers, or a
// computer (a host and a port) inside a list. Lists hold their members;
// a member knows its list.
class ComputerListPresentationNode {
  public:
    using Node = std::shared_ptr<ComputerListPresentationNode>;

    // Why an edit was refused (domain "ComputerListPresentationNode").
    struct ValidationError {
        int code;
        std::string description;
        std::string recoverySuggestion;
    };

    // A list with one computer per entry that is a list of exactly a text and
    // a number (the port, as unsigned 16 bits); other entries are skipped.
    static Node initAsListNamed(const std::string& name, const ondara::platform::Array& members);
    static Node computer(const std::string& name, uint16_t port);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    uint16_t portNumber() const { return portNumber_; }
    void setPortNumber(uint16_t port) { portNumber_ = port; }
    bool isLeaf() const { return !members_.has_value(); }
    // The computers of a list (none for a computer).
    std::vector<Node>* members() { return members_ ? &*members_ : nullptr; }
    const std::vector<Node>* members() const { return members_ ? &*members_ : nullptr; }
    ComputerListPresentationNode* parent() const { return parent_; }
    void addMember(const Node& computer);

    // The port as text for a computer, "" for a list; set from text.
    std::string presentedPortNumber() const;
    void setPresentedPortNumber(const std::string& text);

    // Editing rules. `siblings` are the nodes of the same container (the
    // list's members, or the lists themselves), this one included. An absent
    // value is accepted.
    std::optional<ValidationError> validateName(const std::optional<std::string>& name,
                                                const std::vector<Node>& siblings) const;
    // Ports below 1024 become "1024", above 65535 "65535"; always accepted.
    static void validatePresentedPortNumber(std::optional<std::string>& value);

    std::string description() const;

  private:
    std::string name_;
    uint16_t portNumber_ = 0;
    std::optional<std::vector<Node>> members_;
    ComputerListPresentationNode* parent_ = nullptr;
};

// The named computer lists of the remote-connect panel, kept under
// "ComputerLists" in the application's own preference domain as a table
// from list name to entries [host, port].
class ComputerLists {
  public:
    using Node = ComputerListPresentationNode::Node;

    explicit ComputerLists(std::shared_ptr<ondara::PreferenceDomain> domain)
        : domain_(std::move(domain)) {}

    // The port of new computers (0 until set).
    void setDefaultPortNumber(uint16_t port) { defaultPortNumber_ = port; }
    uint16_t defaultPortNumber() const { return defaultPortNumber_; }

    // Replaces the lists with the stored ones; malformed data is skipped.
    void readComputerListsFromPreferences();
    // Stores every list, computers in member order; false when the domain
    // cannot be written.
    bool writeComputerListsToPreferences() const;

    std::vector<Node>& computerListNodes() { return lists_; }
    // "New List", else "New List 2", "New List 3", ... whichever is free.
    Node addNewComputerListNode();
    // "New Computer", else "New Computer 2", ... free among the list's
    // members, with the default port.
    Node addNewComputerAsChildOfListNode(ComputerListPresentationNode& list);
    // Adds the computer unless the list has a member of that name.
    void addComputerWithHostSpecifier(const std::string& host, uint16_t port,
                                      ComputerListPresentationNode& list);
    // The (host, port) pairs of a list, in member order.
    static std::vector<std::pair<std::string, uint16_t>>
    hostPortPairsOfList(const ComputerListPresentationNode& list);

  private:
    std::shared_ptr<ondara::PreferenceDomain> domain_;
    uint16_t defaultPortNumber_ = 0;
    std::vector<Node> lists_;
};

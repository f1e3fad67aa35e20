#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFrontEnd.h"
#include "app/ComputerLists.h"
#include "client/KTRHostSpecifier.h"
#include "system/RemoteServiceBrowser.h"

// The rules of the remote-connect panel and its computer-list sheet, apart
// from any toolkit: what choosing a found service fills in, when Connect is
// enabled, what connecting a list chooses, and where the sheet's add and
// transfer buttons put new computers. The panel's widgets ask it and show
// the answers.
class RemoteConnectPanelModel {
  public:
    using Node = ComputerListPresentationNode::Node;

    // What the host and port fields show once a found service is chosen.
    struct ServiceFields {
        // Host names first, then the numeric addresses; the first is chosen.
        std::vector<std::string> hosts;
        uint16_t port = 0;
        // Off for a computer that is monitored already.
        bool connectEnabled = false;
    };

    // One selected row of the sheet's outline.
    struct OutlineRow {
        Node node;
        bool expanded = false;
    };

    // Reads the computer lists from `applicationDomain` ("ComputerLists").
    explicit RemoteConnectPanelModel(std::shared_ptr<ondara::PreferenceDomain> applicationDomain);

    // The DNS-SD type to browse and the port of new computers (ignored
    // without a type).
    void setServiceName(const std::string& type, uint16_t defaultPort);
    const std::string& serviceName() const { return serviceName_; }
    uint16_t serviceDefaultPort() const { return serviceDefaultPort_; }
    // The separator of serial number and computer name in instance names
    // (":"), and the title of that detail's column ("Detail"); ignored
    // unless both are given.
    void setNameDetailDelimiter(const std::string& delimiter, const std::string& detailName);
    const std::string& detailDelimiter() const { return detailDelimiter_; }
    const std::string& localizedDetailName() const { return localizedDetailName_; }
    void setConnectedMachineSpecifiers(std::vector<KTRHostSpecifier> hosts) {
        connectedHosts_ = std::move(hosts);
    }

    // Whether one of the service's IPv4 addresses is a monitored computer's.
    bool isAlreadyConnected(const KTRRemoteNetService& service) const;

    // Choosing row `row` of `found`: the fields to show, and the choice
    // becomes the panel's result. None (clear the fields) for no row, a row
    // out of range, or a service that is unresolved or without addresses.
    std::optional<ServiceFields> selectComputer(const std::vector<KTRRemoteNetService>& found,
                                                std::optional<size_t> row);
    // What Connect chooses: the host of the host text (a host name, an IPv4
    // address, an IPv6 address, bracketed when a port follows) and its port
    // if it names one, else the port field's value (the default port for 0
    // or no number). A text that names no host, or another port than the
    // port field, chooses nothing: the problem to show instead.
    std::optional<std::string> selectTypedHost(const std::string& host,
                                               const std::string& portText);
    // Typing enables Connect exactly when both fields have text.
    static bool connectEnabledForTyping(const std::string& host, const std::string& port) {
        return !host.empty() && !port.empty();
    }
    // A list with computers becomes the result (true: the run ends); an
    // empty one changes nothing.
    bool connectComputerList(const ComputerListPresentationNode& list);
    const std::vector<HostPortPair>& selectedHostIdentifierPortNumberPairs() const {
        return remoteServicesSelectedByUser_;
    }

    ComputerLists& computerLists() { return lists_; }
    const std::vector<Node>& computerListNodes() { return lists_.computerListNodes(); }

    // The sheet's add button: with one collapsed list selected a new list,
    // with one expanded list a computer in it, with one computer a computer
    // in its list; with none or several a new list. The node made, or none
    // (beep) for a computer without a list.
    Node addListObject(const std::vector<OutlineRow>& selected);
    // The transfer button is enabled exactly for at least one source row and
    // one outline row.
    static bool transferEnabled(size_t sourceRows, size_t outlineRows) {
        return sourceRows >= 1 && outlineRows == 1;
    }
    // Adds each resolved service (its first host name, else its first
    // address, and its port) to the selected list, or the selected computer's list,
    // unless a computer of that name is there.
    void transferSelectedServicesIntoComputerList(
        const std::vector<const KTRRemoteNetService*>& services, ComputerListPresentationNode& row);
    // Renaming `node` to `name`: the refusal, if any. Its container is its
    // list, or the lists themselves.
    std::optional<ComputerListPresentationNode::ValidationError>
    validateName(const ComputerListPresentationNode& node, const std::string& name);

  private:
    std::string serviceName_ = "undefined";
    uint16_t serviceDefaultPort_ = 0;
    std::string detailDelimiter_ = ":";
    std::string localizedDetailName_;
    std::vector<KTRHostSpecifier> connectedHosts_;
    std::vector<HostPortPair> remoteServicesSelectedByUser_;
    ComputerLists lists_;
};

// Polling the hub into the published fields, the user's commands, the built-in catalog and the MCP
// entries.
#include "Quorl/Controller/HubController.h"

namespace quorl::app {

void HubController::refresh() {
    if (pairing_) setPairedDevices(pairing_->records());
    if (server_) {
        setConnectedCount(static_cast<int>(server_->connectedCount()));
        applyServerOpenWidget(server_->openWidgetId());
    }
    setWidgets(store_->list().widgets);
    refreshMCPStatuses();
}

// While an open asked for by the user is unconfirmed, a differing report from the phone is ignored for
// a few refreshes, so the row does not flicker back before the phone has caught up.
void HubController::applyServerOpenWidget(const std::optional<std::string>& reported) {
    if (optimisticOpenId_) {
        if (reported != optimisticOpenId_ && optimisticOpenGrace_ > 0) {
            --optimisticOpenGrace_;
            return;
        }
        optimisticOpenId_.reset();
    }
    setOpenWidget(reported);
}

void HubController::setOpenWidget(const std::optional<std::string>& id) {
    QString value = id ? QString::fromStdString(*id) : QString();
    if (closing_ || (value == openWidgetId_ && value.isNull() == openWidgetId_.isNull())) return;
    bool animated = value.isNull() || openWidgetId_.isNull();
    openWidgetId_ = value;
    Q_EMIT openWidgetIdChanged(animated);
}

void HubController::openWidget(const std::string& id) {
    optimisticOpenId_ = id;
    optimisticOpenGrace_ = kOptimisticOpenGrace;
    setOpenWidget(id);
    store_->setActive(id);
    if (server_) server_->broadcastOpenWidget(id);
    refresh();
}

void HubController::forgetDevice(const std::string& deviceId) {
    if (server_) server_->broadcastDisconnect(deviceId);
    // Unpairing also closes that phone's connections.
    if (pairing_) pairing_->unpair(deviceId);
    refresh();
}

void HubController::renameDevice(const std::string& deviceId, const QString& name) {
    QString trimmed = name.trimmed();  // Unicode white space and line breaks at both ends
    if (trimmed.isEmpty()) return;
    if (pairing_) pairing_->rename(deviceId, trimmed.toStdString());
    refresh();
}

void HubController::deleteWidget(const std::string& id) {
    store_->deleteWidget(id);
    refresh();
}

std::optional<kit::WidgetManifest> HubController::installedManifest(const BuiltInWidget& entry) const {
    for (const kit::WidgetManifest& manifest : widgets_) {
        if (manifest.builtInSlug == entry.slug) return manifest;
    }
    return std::nullopt;
}

// Runs to its end in one turn (the closing refresh included), so a second install of the same entry
// finds the first one's widget; the store's count check and publish are one step, so an admin publish
// racing with this cannot make a tenth widget either.
void HubController::installBuiltIn(const BuiltInWidget& entry) {
    if (installedManifest(entry)) return;
    if (widgets_.size() > kMaxWidgetsBeforeInstall) return;
    auto html = services_.resources->html(entry.resource);
    if (!html) return;
    auto id = store_->publishIfCountAtMost(kMaxWidgetsBeforeInstall, entry.name, std::move(*html),
                                           std::nullopt, entry.widgetIcon(), entry.slug, entry.version);
    if (id) {
        store_->setActions(*id, entry.actionDefinitions());
        store_->setActive(*id);
    }
    refresh();
}

void HubController::updateBuiltIn(const BuiltInWidget& entry) {
    auto installed = installedManifest(entry);
    if (!installed) return;
    auto html = services_.resources->html(entry.resource);
    if (!html) return;
    store_->update(installed->id, std::move(*html), entry.widgetIcon(),
                   "built-in v" + std::to_string(entry.version), entry.version);
    store_->setActions(installed->id, entry.actionDefinitions());
    refresh();
}

void HubController::installMCP(Assistant assistant) {
    services_.assistants->install(assistant);
    setMCPStatus(assistant, services_.assistants->status(assistant));
}

void HubController::removeMCP(Assistant assistant) {
    services_.assistants->remove(assistant);
    setMCPStatus(assistant, services_.assistants->status(assistant));
}

void HubController::refreshMCPStatuses() {
    setMCPStatus(Assistant::claudeCode, services_.assistants->status(Assistant::claudeCode));
    setMCPStatus(Assistant::codex, services_.assistants->status(Assistant::codex));
}

}  // namespace quorl::app

#include "Session/EngineArea.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Chat/ApprovalDecisionPolicy.h"
#include "Chat/RosterBotProjector.h"
#include "Engine/EngineLaunch.h"
#include "L10n.h"
#include "Session/AppSession.h"
#include "Settings/ModelAndPresetStore.h"

namespace mirel::app {

namespace {

// A launch's outcome, carried back to the main thread.
struct SwitchOutcome {
    std::optional<EngineBenchmark> benchmark;
    QString error; // set when the launch failed
};

// The model configuration of the selected model, read from the catalogue
// file each time (the user may have added models since).
std::optional<TurnModelConfigPayload> modelConfigFor(const QString& displayName) {
    const ModelCatalogStore catalogue(ModelCatalogStore::defaultURL());
    for (const CatalogModel& model : catalogue.allModels()) {
        if (model.displayName == displayName) {
            return TurnModelConfigPayload(model.provider, model.modelId, rawValue(model.apiProtocol),
                                          model.baseURL, model.apiKeyEnvName);
        }
    }
    return std::nullopt;
}

} // namespace

EngineArea::EngineArea(AppSession& session) : SessionArea(session) {
    std::shared_ptr<LogSink> launchLogger = session.services().logger();
    engineSwitchController_ =
        std::make_unique<EngineSwitchController>(launchLogger, [launchLogger](EngineKind kind) {
            return EngineLaunch::switchEngine(kind, launchLogger);
        });
    engineWork_.setObjectName(QStringLiteral("mirel.engine-work"));
    engineWork_.setMaxThreadCount(4);
    // An engine that ends after its handshake (a crash, a kill) leaves the
    // session without an engine: told on a launcher thread, shown here.
    QPointer<EngineArea> self(this);
    EngineLaunch::setExitObserver([self] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self] {
                if (self) {
                    self->engineWentAway();
                }
            },
            Qt::QueuedConnection);
    });
}

EngineArea::~EngineArea() {
    EngineLaunch::setExitObserver({});
    engineWork_.waitForDone();
}

void EngineArea::engineWentAway() {
    if (engineBusy_ || !activeEngine_) {
        return; // a switch replaces it, or none was up
    }
    activeSocket_.reset();
    if (assign(activeEngine_, std::optional<EngineKind>())) {
        Q_EMIT activeEngineChanged();
    }
    setEngineError(design::L10n::Settings::engineUnavailable());
}

void EngineArea::engineConnectionLost(const QString& socketPath) {
    if (engineBusy_ || !activeEngine_ || activeSocket_ != socketPath) {
        return; // a switch replaces it, or it is an engine stopped on purpose
    }
    const bool stillRuns = EngineLaunch::currentSocketPath() == socketPath;
    engineWentAway();
    if (stillRuns) {
        QtConcurrent::run(&engineWork_, [socketPath] { EngineLaunch::stopCurrentOn(socketPath); });
    }
}

void EngineArea::retryEngine() {
    switchEngine(lastRequested_.value_or(EngineKind::qexBase));
}

void EngineArea::waitForEngineWork() {
    engineWork_.waitForDone();
}

void EngineArea::setEngineBusy(bool busy) {
    if (assign(engineBusy_, busy)) {
        Q_EMIT engineBusyChanged();
    }
}

void EngineArea::setEngineError(const std::optional<QString>& error) {
    if (assign(engineError_, error)) {
        Q_EMIT engineErrorChanged();
    }
}

void EngineArea::bootstrapDefaultEngineIfNeeded() {
    if (bootstrapped_ || activeEngine_ || engineBusy_) {
        return;
    }
    bootstrapped_ = true;
    if (qEnvironmentVariable("MIREL_DISABLE_AUTOCONNECT") == QLatin1String("1")) {
        return;
    }
    switchEngine(EngineKind::qexBase);
}

void EngineArea::switchEngine(EngineChoices::EngineChoice choice) {
    if (const std::optional<EngineKind> kind = EngineChoices::kind(choice)) {
        switchEngine(*kind);
    }
}

void EngineArea::switchEngine(EngineKind kind) {
    if (engineBusy_) {
        return;
    }
    setEngineBusy(true);
    setEngineError(std::nullopt);
    lastRequested_ = kind;
    activeSocket_.reset();
    EngineSwitchController* controller = engineSwitchController_.get();
    QtConcurrent::run(&engineWork_, [controller, kind] {
        SwitchOutcome outcome;
        try {
            outcome.benchmark = controller->switchTo(kind);
        } catch (const EngineLaunchError& e) {
            outcome.error = e.description();
        } catch (...) {
            outcome.error = design::L10n::Settings::engineUnavailable();
        }
        return outcome;
    }).then(this, [this](SwitchOutcome outcome) {
        if (outcome.benchmark) {
            if (assign(engineBenchmark_, outcome.benchmark)) {
                Q_EMIT engineBenchmarkChanged();
            }
            if (assign(activeEngine_, std::optional<EngineKind>(outcome.benchmark->engineKind))) {
                Q_EMIT activeEngineChanged();
            }
            if (const std::optional<QString> socket = EngineLaunch::currentSocketPath()) {
                activeSocket_ = socket;
                session().engineLink().engineCameUp(*socket);
            } else {
                // It ended between its handshake and now; its exit was told
                // while the switch still ran, so it is shown here.
                setEngineBusy(false);
                engineWentAway();
                return;
            }
        } else {
            setEngineError(outcome.error);
        }
        setEngineBusy(false);
    });
}

std::shared_ptr<UdsChatEngineTransport> EngineArea::makeWiredUdsTransport(const QString& socketPath) {
    auto transport = UdsChatEngineTransport::make(
        socketPath, session().services().logger(),
        session().services().engineClient().connectionTo(socketPath), session().currentWorkspaceRoot());
    wireUdsTransport(*transport);
    return transport;
}

void EngineArea::wireUdsTransport(UdsChatEngineTransport& transport) {
    // The hooks run on the transport's threads: they hold only thread-safe
    // parts of the session, and the session itself through a guard.
    const SessionEngineLink::TransportParts parts = session().engineLink().transportParts();
    std::weak_ptr<UdsChatEngineTransport> weakTransport = transport.weak_from_this();

    transport.approvalHandler = [parts, weakTransport](const QString& id, const QString& tool,
                                                       const QString& preview,
                                                       const std::optional<QString>& turnId) -> QString {
        // The composer's view-only preset refuses changes outright, before
        // any policy or standing grant could let one through.
        if (ComposerPermissionPresets::deniesWithoutAsking(parts.permissionPreset->get(), tool)) {
            return QStringLiteral("deny");
        }
        const ApprovalPolicyMode mode = ApprovalPolicyModes::fromDefaultsValue(
            parts.defaults->contains(approvalPolicyKey)
                ? std::optional<QString>(parts.defaults->stringValue(approvalPolicyKey))
                : std::nullopt);
        // Checked against the folder this bot's turns run in, where an
        // "always" answer is recorded too.
        const auto t = weakTransport.lock();
        const QString root = t ? t->workspaceRoot() : QString();
        const bool always = parts.approvalPolicies->isAlwaysAllowed(root, tool);
        // The engine would keep an "always" answer as a grant of its own and
        // stop asking, so a later change to the view-only preset could no
        // longer refuse that tool. Standing grants live in the session's
        // policy store (recorded when the card is answered, consulted above);
        // the engine is answered one call at a time.
        if (ApprovalDecisionPolicy::shouldAutoApprove(mode, tool, root, always)) {
            return QStringLiteral("once");
        }
        const auto coordinator = parts.coordinator.lock();
        const QString decision = coordinator ? coordinator->handleApprovalRequest(id, tool, preview, turnId)
                                             : QStringLiteral("deny");
        return decision == QLatin1String("always") ? QStringLiteral("once") : decision;
    };
    transport.modelProvider = [model = parts.selectedModel] { return std::optional<QString>(model->get()); };
    transport.modelConfigProvider = [model = parts.selectedModel] { return modelConfigFor(model->get()); };
    transport.reasoningEffortProvider = [defaults = parts.defaults] {
        return std::optional<QString>(defaults->contains(reasoningEffortKey)
                                          ? defaults->stringValue(reasoningEffortKey)
                                          : QStringLiteral("high"));
    };
    transport.sessionIdProvider = [bindings = parts.bindings, bot = parts.currentBotID] {
        return bindings->sessionIdForTurn(bot->get());
    };
    QPointer<EngineArea> self(this);
    transport.onSessionUpdated = [self](const QString&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    self->session().engineLink().engineSessionUpdated();
                }
            },
            Qt::QueuedConnection);
    };
    transport.onMemoryUpdated = [self](const QString& scope, const QString& targetId) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, scope, targetId] {
                if (self) {
                    Q_EMIT self->session().inspector()->memoryUpdated(scope, targetId);
                }
            },
            Qt::QueuedConnection);
    };
    transport.onConnectionLost = [self, socketPath = transport.socketPath()] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, socketPath] {
                if (self) {
                    self->engineConnectionLost(socketPath);
                }
            },
            Qt::QueuedConnection);
    };
    transport.startListeningForNotifications();
}

void EngineArea::refreshBotSessionBindings() {
    if (!session().services().engineClient().hasEngine()) {
        Q_EMIT botSessionBindingsRefreshed();
        return;
    }
    if (bindingsReadQueued_->exchange(true)) {
        return;
    }
    QtConcurrent::run(&engineWork_,
                      [client = session().services().engineClientPtr(),
                       queued = bindingsReadQueued_]() -> std::optional<std::vector<RosterBotSessionRow>> {
                          queued->store(false);
                          try {
                              return client->botSessionRows();
                          } catch (...) {
                              return std::nullopt;
                          }
                      })
        .then(this, [this](std::optional<std::vector<RosterBotSessionRow>> rows) {
            if (rows) {
                applyBotSessionRows(*rows);
            } else {
                session().engineLink().botSessionBindingsRefreshed();
                Q_EMIT botSessionBindingsRefreshed();
            }
        });
}

void EngineArea::applyBotSessionRows(const std::vector<RosterBotSessionRow>& rows) {
    const BotSessionMap before = session().services().bindings().snapshot();
    session().services().bindings().mergeRosterListedSessions(rows);
    session().conversation()->carryOverFirstBindings(before);
    session().engineLink().botSessionBindingsRefreshed();
    Q_EMIT botSessionBindingsRefreshed();
}

void EngineArea::syncGeneralSettingsToRuntime(const QString& language, const QString& reasoningEffort,
                                              const QString& approvalPolicy, bool autoCompaction,
                                              int compactionThreshold, bool imageOffload,
                                              bool autoSessionTitle) {
    if (!session().services().engineClient().hasEngine()) {
        return;
    }
    const nlohmann::json patch{{"language", language.toStdString()},
                               {"reasoningEffort", reasoningEffort.toStdString()},
                               {"approvalPolicy", approvalPolicy.toStdString()},
                               {"autoCompaction", autoCompaction},
                               {"compactionThreshold", compactionThreshold},
                               {"imageOffload", imageOffload},
                               {"autoSessionTitle", autoSessionTitle}};
    // Fire and forget: nothing waits for the settings to reach the engine.
    (void)QtConcurrent::run(&engineWork_, [client = session().services().engineClientPtr(), patch] {
        try {
            client->mutateSettings(patch);
        } catch (...) {
            // Engines that keep no settings answer NOT_SUPPORTED; nothing to tell.
        }
    });
}

} // namespace mirel::app

// The sheet in which the user adds the built-in widgets and brings installed ones up to date: one row
// per catalog entry with its symbol, name and subtitle, and "Add", "Update" or a green check mark. At
// nine stored widgets a note says the limit is reached and every "Add" is disabled; updating is never
// limited. Reads the controller's widget list and acts through its catalog operations only; lies on
// the sheet's background. GUI thread only; the controller must outlive the view.
#pragma once

#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "Quorl/Controller/BuiltInWidget.h"
#include "QuorlKit/Models/WidgetManifest.h"

namespace quorl::app {

class HubController;
class PushButton;
class TextLabel;
class GalleryRow;

// Stored widgets, published or built-in, at which no more can be added.
inline constexpr std::size_t kWidgetLimit = 9;

enum class GalleryRowState { notInstalled, needsUpdate, current };

// From the first stored widget that carries the entry's slug: none is not installed; a built-in version
// below the entry's (an absent one counts as 0) needs an update; an equal or higher one is current.
GalleryRowState galleryRowState(const BuiltInWidget& entry,
                                const std::optional<kit::WidgetManifest>& installed);
// The note shows, and "Add" is disabled, from this many stored widgets on.
bool widgetLimitReached(std::size_t storedWidgets);
// "Widget limit reached (9). Remove one to add another."
QString widgetLimitNote();

class BuiltInGallery : public QWidget {
    Q_OBJECT

  public:
    explicit BuiltInGallery(HubController& hub, QWidget* parent = nullptr);
    ~BuiltInGallery() override;

    static constexpr int kWidth = 372;
    static constexpr int kHeight = 320;

    PushButton& doneButton() const { return *m_done; }
    bool showsLimitNote() const;
    // The rows, in catalog order.
    std::vector<GalleryRow*> rows() const { return m_rows; }

  Q_SIGNALS:
    // "Done" (or Return): the host closes the sheet.
    void done();

  private:
    void sync();

    HubController& m_hub;
    PushButton* m_done = nullptr;
    TextLabel* m_limitNote = nullptr;
    QWidget* m_limitBox = nullptr;
    std::vector<GalleryRow*> m_rows;
};

}  // namespace quorl::app

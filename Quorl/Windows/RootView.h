// The main window's whole content, bound to the one HubController: a 52-pixel header (the header menu
// on the right, the bird in the middle answering every pulse with a jump and a ring, the whole header a
// drag handle for the window), a line in the grain colour, and the body, which fades between the
// pairing panel (no phone paired) and the status view. Over itself it presents two sheets: pairing
// another phone, and the built-in gallery. It paints the window's background itself, so a host needs
// none; its size is the window's, 420 by 560.
//
// GUI thread only. The view never owns the controller, which must outlive it, and changes it only
// through its operations and its two settable properties (online, appearance style).
#pragma once

#include <QPointer>
#include <QWidget>

#include "Quorl/Windows/FrameClock.h"
#include "Quorl/Windows/SequentialFade.h"

namespace quorl::app {

class BirdBeatView;
class HeaderMenu;
class HubController;
class QuorlBackground;
class Sheet;

class RootView : public QWidget {
    Q_OBJECT

  public:
    explicit RootView(HubController& hub, QWidget* parent = nullptr);
    // Tests hand in a clock they step by hand.
    RootView(HubController& hub, FrameClock& clock, QWidget* parent = nullptr);
    ~RootView() override;

    static constexpr int kWidth = 420;
    static constexpr int kHeight = 560;
    static constexpr int kHeaderHeight = 52;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

    // The sheet for pairing another phone: opened by the status view's add tile, closed by "Done",
    // Return or Escape. A phone pairing meanwhile leaves it open.
    bool isPairingSheetShown() const;
    void setPairingSheetShown(bool shown);
    // The built-in gallery: opened by "Browse widgets…", closed by its "Done", Return or Escape.
    bool isGalleryShown() const;
    void setGalleryShown(bool shown);

    HeaderMenu& headerMenu() const { return *m_menu; }
    BirdBeatView& bird() const { return *m_bird; }
    // The body: its content is the status view while a phone is paired, else the pairing panel.
    SequentialFade<bool>& body() const { return *m_body; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeBody(bool paired);
    void placeBird();

    HubController& m_hub;
    FrameClock& m_clock;
    QuorlBackground* m_background = nullptr;
    HeaderMenu* m_menu = nullptr;
    SequentialFade<bool>* m_body = nullptr;
    BirdBeatView* m_bird = nullptr;
    QPointer<Sheet> m_pairingSheet;
    QPointer<Sheet> m_gallerySheet;
};

}  // namespace quorl::app

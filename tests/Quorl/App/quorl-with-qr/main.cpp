// quorl-with-qr: the quorl program with a window whose only content is the controller's pairing QR code,
// for the end-to-end test that pairs a phone from a screenshot while the window's views are built
// elsewhere. Everything but the content is the program's own (runQuorl). Not part of the product.
#include <QPainter>
#include <QWidget>

#include "Quorl/App/RunQuorl.h"
#include "Quorl/Controller/QrImage.h"

namespace {

class QrContent : public QWidget {
  public:
    QrContent(quorl::app::HubController& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
        connect(&hub, &quorl::app::HubController::qrCodeChanged, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QImage code = quorl::app::renderQrCode(hub_.qrCode(), 4);
        if (code.isNull()) return;
        QPainter painter(this);
        painter.drawImage((width() - code.width()) / 2, (height() - code.height()) / 2, code);
    }

  private:
    quorl::app::HubController& hub_;
};

}  // namespace

int main(int argc, char** argv) {
    return quorl::app::runQuorl(argc, argv, [](quorl::app::HubController& hub, QWidget* parent) {
        return new QrContent(hub, parent);
    });
}

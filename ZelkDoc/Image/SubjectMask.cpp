#include "ZelkDoc/Image/SubjectMask.h"

#include "ZelkDoc/Image/Resample.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <opencv2/imgproc.hpp>

#include <QColorSpace>

#include <algorithm>
#include <cmath>

namespace zelk::SubjectMask {

namespace {

// GrabCut starts from a frame inset by this share of each side: what lies outside it is
// taken as background, so the subject must not touch the picture's edges.
constexpr double kFrameInset = 0.04;
constexpr int kIterations = 5;
// Fewer foreground pixels than this share of the frame is no subject.
constexpr double kLeastSubject = 0.002;
// More than this share of the frame is the whole picture, not a subject.
constexpr double kMostSubject = 0.995;

}  // namespace

Result cutOut(const QImage& image) {
    Result result;
    if (image.isNull() || image.width() < 8 || image.height() < 8) {
        result.outcome = Outcome::noSubject;
        return result;
    }
    try {
        // The working copy, 8-bit BGR as GrabCut wants it.
        const int longEdge = std::max(image.width(), image.height());
        const double factor = std::min(1.0, static_cast<double>(kWorkingLongEdge) / longEdge);
        const int workW = static_cast<int>(SafeInt::round(image.width() * factor, 8, image.width()));
        const int workH = static_cast<int>(SafeInt::round(image.height() * factor, 8, image.height()));
        const QImage flat = image.convertToFormat(QImage::Format_RGB888);
        const QImage small = (workW == image.width() && workH == image.height())
                                 ? flat
                                 : Resample::lanczos(flat, workW, workH).convertToFormat(QImage::Format_RGB888);
        if (small.isNull()) return result;
        cv::Mat rgb(small.height(), small.width(), CV_8UC3, const_cast<uchar*>(small.constBits()),
                    static_cast<std::size_t>(small.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);

        const int insetX = std::max(1, static_cast<int>(SafeInt::round(workW * kFrameInset, 1, workW / 4)));
        const int insetY = std::max(1, static_cast<int>(SafeInt::round(workH * kFrameInset, 1, workH / 4)));
        const cv::Rect frame(insetX, insetY, workW - 2 * insetX, workH - 2 * insetY);
        cv::Mat labels(bgr.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
        cv::Mat backgroundModel, foregroundModel;
        cv::grabCut(bgr, labels, frame, backgroundModel, foregroundModel, kIterations, cv::GC_INIT_WITH_RECT);

        cv::Mat mask = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);  // 255 for the subject
        const double subject = cv::countNonZero(mask);
        const double framePixels = static_cast<double>(frame.area());
        if (subject < kLeastSubject * framePixels || subject > kMostSubject * framePixels) {
            result.outcome = Outcome::noSubject;
            return result;
        }

        // Up to full size, then feathered over about one working pixel.
        cv::Mat full;
        cv::resize(mask, full, cv::Size(image.width(), image.height()), 0, 0, cv::INTER_LINEAR);
        const double scale = 1.0 / factor;
        const int radius = std::max(1, static_cast<int>(std::lround(scale)));
        cv::GaussianBlur(full, full, cv::Size(radius * 2 + 1, radius * 2 + 1), 0);

        QImage out = image.convertToFormat(QImage::Format_RGBA8888);
        if (out.isNull()) return result;
        for (int y = 0; y < out.height(); ++y) {
            uchar* row = out.scanLine(y);
            const uchar* alpha = full.ptr<uchar>(y);
            for (int x = 0; x < out.width(); ++x) row[x * 4 + 3] = static_cast<uchar>(row[x * 4 + 3] * alpha[x] / 255);
        }
        out.setColorSpace(image.colorSpace());
        result.outcome = Outcome::cutOut;
        result.image = std::move(out);
        return result;
    } catch (const cv::Exception&) {
        return result;
    } catch (const std::bad_alloc&) {
        return result;
    }
}

}  // namespace zelk::SubjectMask

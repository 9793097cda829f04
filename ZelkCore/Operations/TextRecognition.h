#pragma once
// The text-recognition operations with a recognition service of the caller's (tests give a
// fake one); Registry::standard() registers them with the system's through
// registerTextRecognition(Registry&).

namespace zelk {

class OcrService;
class Registry;

// "pdf.ocr", "img.ocr" and "util.copytext" of images, recognising with `service`, which must
// outlive the registry.
void registerTextRecognition(Registry& registry, const OcrService& service);

}  // namespace zelk

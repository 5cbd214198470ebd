#pragma once

#include <string>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlTextWriter;

namespace os::mapping
{

// What a hand-written controller file holds beyond what the reader understands: comments and elements it does not
// know. Each run of them is kept with the known element that followed it (its anchor: the object read from that
// element), and written back just before that object's element; a run after the last known element, or one whose
// anchor is gone, is written at the end of its container. Elements holding entity references or using namespaces
// are not kept (their declarations are not written back). No lock of its own: its owner's guards it.
class PreservedXml
{
  public:
    // A comment or an unknown element of the container, in document order.
    void keep(const _xmlNode* node);
    // The known element just read became `anchor`: the run kept since the last one goes with it.
    void attach(const void* anchor);
    // Writes the run of `anchor` (nothing when it has none).
    void write(_xmlTextWriter* writer, const void* anchor) const;
    // Writes the runs of the anchors not in `present` and the run kept after the last known element.
    void writeRest(_xmlTextWriter* writer, const std::vector<const void*>& present) const;
    [[nodiscard]] bool empty() const { return waiting_.empty() && attached_.empty(); }

  private:
    struct Kept
    {
        bool comment = false;
        std::string text; // the comment's content, or the element's XML
    };
    static void writeRun(_xmlTextWriter* writer, const std::vector<Kept>& run);

    std::vector<Kept> waiting_;
    std::vector<std::pair<const void*, std::vector<Kept>>> attached_;
};

} // namespace os::mapping

#pragma once
// One node of an action menu: a leaf (no children, its action is its own identifier) or a
// group "g.<word>" of leaves with an optional default action, which is the action of one
// of its children. Trees are at most two levels deep. The file manager's menu and the radial menu
// show the same tree; the radial menu writes the short title in a node's segment.

#include <optional>
#include <string>
#include <vector>

namespace zelk {

struct MenuNode {
    std::string id;
    std::string title;
    std::string shortTitle;
    std::string symbol;  // a symbol image name
    std::optional<std::string> action;
    std::vector<MenuNode> children;

    MenuNode() = default;
    // No short title gives a short title equal to the title.
    MenuNode(std::string id, std::string title, std::optional<std::string> shortTitle, std::string symbol,
             std::optional<std::string> action = std::nullopt, std::vector<MenuNode> children = {})
        : id(std::move(id)),
          title(std::move(title)),
          shortTitle(shortTitle ? std::move(*shortTitle) : this->title),
          symbol(std::move(symbol)),
          action(std::move(action)),
          children(std::move(children)) {}

    static MenuNode leaf(std::string id, std::string title, std::optional<std::string> shortTitle, std::string symbol) {
        std::string action = id;
        return MenuNode(std::move(id), std::move(title), std::move(shortTitle), std::move(symbol), std::move(action));
    }

    bool operator==(const MenuNode&) const = default;
};

}  // namespace zelk

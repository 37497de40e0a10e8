// The key panel of the "Decryption" page as preparing for a protocol leaves
// it: which of its elements the window shows or hides for each encryption
// type, and the captions it gives them. The core decides the encryption type
// (Utils_prepare_parser_for_specific_parsing_MODE); the names of the
// elements belong to the window.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "codes/parsing_modes.h"
#include "protocol/protocol_catalogue.h"

inline constexpr std::string_view kCaption_lb_LUX_key_info = "LUXmetering fixed AK key:";
inline constexpr std::string_view kCaption_gb_decryption_keys = "Decryption keys";

struct TElementVisibility {
    std::string_view Element;  // window element name
    bool Visible;
};

inline constexpr TElementVisibility kPlainPanel[] = {
    {"aShape3", false},
    {"aShape2", false},
    {"lb_LUXmetering_AK_key", false},
    {"lb_LUX_key_info", false},
    {"gb_decryption_keys", false},
};

inline constexpr TElementVisibility kLuxmeteringPanel[] = {
    {"aShape2", true},         {"aShape3", false},
    {"le_GAK2", false},        {"lb_LUXmetering_AK_key", true},
    {"lb_LUX_key_info", true}, {"gb_decryption_keys", true},
};

inline constexpr TElementVisibility kSagemcomPanel[] = {
    {"aShape2", true},          {"aShape3", true},
    {"le_GAK2", true},          {"lb_LUXmetering_AK_key", false},
    {"lb_LUX_key_info", false}, {"gb_decryption_keys", true},
};

// The visibility changes of a preparation, in the order the window applies
// them; elements not listed keep their state. Empty when the preparation
// changes nothing.
constexpr std::span<const TElementVisibility> Key_panel_visibility(const TModePreparation& p) {
    if (!p.Changes) return {};
    switch (p.Encryption_type) {
        case no_enctryption:
            return kPlainPanel;
        case Luxmetering_enctryption:
            return kLuxmeteringPanel;
        case Sagemcom_encryption:
            return kSagemcomPanel;
    }
    return {};
}

// Visibility of one element, nullopt when the preparation leaves it alone.
constexpr std::optional<bool> Key_panel_visible(const TModePreparation& p,
                                                std::string_view element) {
    std::optional<bool> v;
    for (const auto& e : Key_panel_visibility(p))
        if (e.Element == element) v = e.Visible;
    return v;
}

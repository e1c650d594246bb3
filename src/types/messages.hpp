/*
 * Holds the user's texts as one macro list of name and text pairs, which produces nothing until it
 * is expanded with a helper macro passed as X. It is expanded twice below: once into a named
 * constant for each entry, once into an array of the bare texts. Both come from the same lines, so
 * an entry added to the list reaches both and they cannot drift apart. Code picks a text through
 * its constant, as control_inbox.hpp does with preset_note, while the array serves code that must
 * walk the whole list. All of it is constant data, so there is no start-up order to respect.
 */
#pragma once

#include <string_view>

// Every text the module shows or logs for the user, each in the table's source
// language (Polish), which is also its translation key. The code names a text by
// its constant here, so the list below is whole and a test holds every entry to a
// translation in every language. A new text is one more line of this list, at its
// end; texts that name things (models, ports, numbers) are joined to these, never
// part of them.
// clang-format off
#define TENSIMO_MESSAGES(X) \
    X(layout_combined, "Kafelki i wykres") \
    X(layout_tiles, "Tylko kafelki V / A / W") \
    X(layout_graph, "Tylko wykres") \
    X(read_ip_button, "Odczytaj IP przez COM (KWR102)") \
    X(watermark, "Znak wodny Tensimo na wykresie") \
    X(save_readings, "Zapisuj odczyty obok nagrań") \
    X(plugin_language, "Język wtyczki") \
    X(language_automatic, "Automatycznie (OBS)") \
    X(connection_mode, "Tryb połączenia") \
    X(mode_direct, "Bezpośrednio z zasilacza") \
    X(mode_bridge, "Przez Tensimo (2.2.16+)") \
    X(data_source, "Źródło danych") \
    X(own_connection, "Własne połączenie z zasilaczem / Tensimoem") \
    X(shared_data, "Wspólne dane źródła pomiarów") \
    X(choose_main, "Wybierz główne źródło z połączeniem do zasilacza") \
    X(source_content, "Zawartość źródła") \
    X(enable_reception, "Włącz odbiór pomiarów") \
    X(model, "Model") \
    X(com_port, "Port COM") \
    X(ip_address, "Adres IPv4 zasilacza") \
    X(lan_port, "Port LAN") \
    X(modbus_address, "Adres Modbus / Slave ID") \
    X(riden_baud, "RIDEN — prędkość portu") \
    X(polling_interval, "Odstęp odczytów urządzenia [ms]") \
    X(skin, "Skórka") \
    X(animated_waves, "Animowane fale") \
    X(animation_fps, "Płynność animacji [FPS]") \
    X(show_graph, "Pokaż wykres") \
    X(voltage_trace, "Linia napięcia [V]") \
    X(current_trace, "Linia prądu [A]") \
    X(graph_span, "Zakres wykresu [s]") \
    X(graph_opacity, "Krycie tła wykresu [%]") \
    X(opacity_hint, "0%: całkowicie przezroczyste tło. Linie i opisy pozostają widoczne. Niezależne od tła paneli V/A/W.") \
    X(show_setpoints, "Pokaż zadane napięcie i limit prądu") \
    X(show_status, "Pokaż status połączenia pod kaflami") \
    X(automatic_units, "Automatyczne jednostki A/mA i W/mW") \
    X(inherit_presentation, "Użyj jednostek i kolorów źródła danych") \
    X(decimals_hint, "Własna precyzja wyświetlania, również w trybie przez Tensimo. Zaokrągla tylko napis; nie zmienia odczytu urządzenia ani danych wykresu.") \
    X(background, "Kolor i przezroczystość tła") \
    X(voltage_caption, "NAPIĘCIE") \
    X(current_caption, "PRĄD") \
    X(power_caption, "MOC") \
    X(setpoint_prefix, "Zadane:") \
    X(limit_prefix, "Limit:") \
    X(voltage_axis, "Napięcie [V]") \
    X(current_axis, "Prąd [A]") \
    X(demo_notice, "DEMO · DANE SYMULOWANE") \
    X(allow_control, "Zezwól na START/STOP i szybkie nastawy ze skrótów OBS") \
    X(toggle_hotkey, "Zasilacz — START / STOP") \
    X(preset, "Nastawa") \
    X(bind_presets, "Przypisz Ctrl+Alt+1…6 do szybkich nastaw") \
    X(preset_note, "Szybkie nastawy działają przy wyjściu OFF. START/STOP pozostaje osobnym skrótem.") \
    X(preset_keys_taken, "Ctrl+Alt+1…6 są zajęte przez inne źródło lub funkcję. Wybierz własne skróty w ustawieniach OBS.") \
    X(preset_keys_bound, "Przypisano Ctrl+Alt+1…6. Zmiana klawiszy: OBS → Ustawienia → Skróty klawiszowe → Nastawa 1…6. F12 pozostaje bez zmian.") \
    X(control_hint, "Klawisz ustaw w OBS: Ustawienia → Skróty klawiszowe → nazwa tego źródła → Zasilacz — START / STOP. Domyślnie brak przypisania. Przez Tensimo wymagane jest również zezwolenie w programie: START/STOP 2.2.17+, szybkie nastawy 2.2.18+.") \
    X(reopen_properties, " — otwórz ponownie właściwości źródła") \
    X(output_on, "WYJŚCIE ON") \
    X(output_stopped, "STOP — wykres zatrzymany") \
    X(output_unknown_graph_paused, "Nieznany stan wyjścia — wykres wstrzymany") \
    X(direct_connection, "Połączenie bezpośrednie") \
    X(app_connected, "Połączono") \
    X(connected_to_app, "Połączono z Tensimo") \
    X(app_disconnected, "Brak połączenia z Tensimoem") \
    X(app_no_fresh_measurements, "Brak aktualnych pomiarów") \
    X(no_fresh_app_data, "Brak aktualnych pomiarów Tensimoa") \
    X(reception_off, "Włącz odbiór we właściwościach źródła") \
    X(app_not_serving, "Uruchom Tensimo 2.2.13 i włącz udostępnianie OBS") \
    X(reconnect_wait, "Oczekiwanie na ponowne połączenie") \
    X(source_unavailable, "Źródło pomiarów niedostępne") \
    X(no_connection_toggle_skipped, "Brak aktywnego połączenia; START/STOP pominięty") \
    X(stale_toggle_request, "Anulowano nieaktualne żądanie START/STOP") \
    X(stale_preset, "Anulowano nieaktualną szybką nastawę") \
    X(preset_needs_confirmed_off, "Szybka nastawa wymaga potwierdzonego wyjścia OFF") \
    X(app_presets_need_off, "Szybkie nastawy są dostępne przy wyjściu OFF") \
    X(app_output_must_stay_off, "Wyjście musi pozostać OFF podczas wyboru nastawy") \
    X(app_preset_applied, "Ustawiono szybką nastawę; wyjście OFF") \
    X(riden_preset_out_of_range, "Nastawa przekracza zakres RIDEN lub napięcie wejściowe VIN") \
    X(riden_current_range_unknown, "Nieznany zakres prądowy RIDEN") \
    X(toggle_unsupported_model, "Nieobsługiwany model START/STOP") \
    X(presets_unsupported_model, "Nieobsługiwany model szybkich nastaw") \
    X(invalid_preset_number, "Nieprawidłowy numer szybkiej nastawy") \
    X(output_changed_toggle_skipped, "Stan wyjścia zmienił się; START/STOP pominięty") \
    X(app_output_changed_press_again, "Stan wyjścia zmienił się; naciśnij skrót ponownie") \
    X(setpoints_not_confirmed, "Zasilacz nie potwierdził obu nastaw przy OFF; bez ponawiania") \
    X(output_change_not_confirmed, "Zasilacz nie potwierdził zmiany wyjścia; bez ponawiania") \
    X(app_control_unavailable, "Sterowanie OBS niedostępne") \
    X(app_no_control_session, "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt") \
    X(app_toggle_not_allowed, "W Tensimo 2.2.17+ włącz zezwolenie na START/STOP z OBS") \
    X(toggle_not_allowed, "Włącz zezwolenie na START/STOP we właściwościach źródła") \
    X(toggle_request_not_sent, "Nie wysłano żądania START/STOP") \
    X(app_stale_request, "Nieaktualne lub nieprawidłowe żądanie sterowania") \
    X(riden_no_valid_response, "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model") \
    X(riden_output_unknown, "Brak wiarygodnego stanu wyjścia RIDEN") \
    X(korad_output_unknown, "Nieznany stan wyjścia KORAD") \
    X(kwr102_output_unknown, "Nieznany stan wyjścia KWR102") \
    X(com_error, "Błąd COM") \
    X(modbus_error, "Błąd Modbus") \
    X(toggle_send_failed_com, "Błąd wysyłania START/STOP przez COM") \
    X(toggle_send_failed_lan, "Błąd wysyłania START/STOP przez LAN") \
    X(udp_send_error, "Błąd wysyłania UDP") \
    X(udp_open_failed, "Nie można otworzyć UDP") \
    X(com_busy, "Port COM zajęty lub niedostępny") \
    X(com_setup_failed, "Nie można ustawić portu COM") \
    X(udp_port_busy, "Port UDP zajęty. Rozłącz Tensimo lub wybierz tryb przez Tensimo") \
    X(lan_kwr102_only, "LAN/UDP obsługiwany dla KWR102") \
    X(address_read_needs_kwr102_com, "Wybierz KWR102 i połączenie COM") \
    X(invalid_response, "Nieprawidłowa odpowiedź") \
    X(invalid_network_response, "Nieprawidłowa odpowiedź sieciowa") \
    X(invalid_app_data, "Nieprawidłowe dane Tensimoa") \
    X(invalid_ip, "Nieprawidłowy adres IP") \
    X(invalid_ipv4, "Nieprawidłowy adres IPv4") \
    X(invalid_measurement, "Nieprawidłowy pomiar") \
    X(sid_unreadable, "Nie można odczytać SID") \
    X(windows_account_unreadable, "Nie można odczytać konta Windows") \
    X(command_id_failed, "Nie można utworzyć identyfikatora polecenia") \
    X(voltage_channel, "Napięcie V") \
    X(show_voltage, "Pokaż Napięcie V") \
    X(font_voltage, "Czcionka — Napięcie V") \
    X(decimals_voltage, "Miejsca po przecinku — Napięcie V") \
    X(color_voltage, "Kolor — Napięcie V") \
    X(current_channel, "Prąd A") \
    X(show_current, "Pokaż Prąd A") \
    X(font_current, "Czcionka — Prąd A") \
    X(decimals_current, "Miejsca po przecinku — Prąd A") \
    X(color_current, "Kolor — Prąd A") \
    X(power_channel, "Moc W") \
    X(show_power, "Pokaż Moc W") \
    X(font_power, "Czcionka — Moc W") \
    X(decimals_power, "Miejsca po przecinku — Moc W") \
    X(color_power, "Kolor — Moc W") \
    X(output_on_suffix, " · WYJŚCIE ON") \
    X(output_stopped_suffix, " · STOP — wykres zatrzymany") \
    X(output_unknown_graph_paused_suffix, " · Nieznany stan wyjścia — wykres wstrzymany") \
    X(output_unknown_suffix, " · Nieznany stan wyjścia") \
    X(stale_toggle_cancelled, "Anulowano nieaktualne START/STOP") \
    X(riden_setpoint_no_echo, "Brak echa nastawy RIDEN; bez ponawiania") \
    X(riden_toggle_no_echo, "Brak poprawnego echa START/STOP RIDEN; bez ponawiania") \
    X(app_toggle_not_confirmed, "Brak potwierdzenia START/STOP; polecenie nie jest ponawiane") \
    X(preset_out_of_model_range, "Szybka nastawa przekracza zakres modelu") \
    X(choose_com_port, "Wybierz port COM") \
    X(no_lan_response, "Brak odpowiedzi LAN") \
    X(supply_silent, "Brak odpowiedzi zasilacza") \
    X(no_measurement, "Brak pomiaru") \
    X(address_read, "Odczytano IP") \
    X(sha256_failed, "SHA256") \
    X(layout_hint, "Zawartość decyduje, co widać: „Tylko wykres” zawsze pokazuje wykres, „Tylko kafelki” nigdy. Pole „Pokaż wykres” działa przy zawartości „Kafelki i wykres”.") \
    X(readings_dropped, "Pominięte odczyty:") \
    X(readings_file, "Plik odczytów") \
    X(readings_file_behind, " nie nadąża za odczytami; część zostanie pominięta") \
    X(readings_file_not_created, "Nie można utworzyć pliku odczytów") \
    X(readings_file_not_written, "Nie można zapisać pliku odczytów") \
    X(saving_readings_of, "Zapis odczytów źródła") \
    X(saving_readings_to, " do ") \
    X(unavailable_source_kept, "Źródło pomiarów niedostępne — powiązanie zachowane") \
    X(reconnect_wait_suffix, " · oczekiwanie na ponowne połączenie") \
    X(toggle_ignored, "START/STOP pominięty") \
    X(preset_ignored, "Szybka nastawa pominięta") \
    X(follower_controls_nothing, "Źródło wspólne nie steruje zasilaczem") \
    X(previous_command_running, "Poprzednie polecenie jeszcze trwa") \
    X(no_valid_reading, "Brak ważnego odczytu") \
    X(output_state_unknown, "Stan wyjścia nieznany") \
    X(app_shows_demo, "Tensimo pokazuje dane demo") \
    X(reading_too_old, "Odczyt starszy niż 1,5 s") \
    X(pressed_too_soon, "Ponowne naciśnięcie przed upływem 0,5 s") \
    X(app_offers_no_control, "Tensimo nie udostępnia sterowania") \
    X(output_must_be_off, "wyjście musi być OFF") \
    X(readings_file_taken, " już istnieje; zapis do ") \
    X(readings_not_saved, "Nie można zapisać odczytów źródła")
// clang-format on

namespace tensimo {

namespace messages {
// Turns one entry into one definition: X(com_error, "Błąd COM") becomes a constant com_error that
// points to "Błąd COM". The first argument must therefore be a valid identifier that occurs once
// in the list, since a second use would be a redefinition and fail to compile. The nested
// namespace keeps plain words such as model, preset or background from clashing with other names
// in tensimo. Each constant is a pointer to a literal that lives for the whole run, so a struct
// like PressRefusal can keep it without owning or copying it. Comparing two such pointers with ==
// compares addresses, not the texts.
#define TENSIMO_MESSAGE_CONSTANT(name, text) inline constexpr const char* name = text;
// No semicolon follows because the helper already ends each definition with one. The list is a
// single macro joined by backslashes: an entry added at the end needs a backslash put on the line
// that was last before it, and a // comment inside the list would swallow every entry after it, as
// lines are joined before comments are removed. Commas within a quoted text, as in
// output_change_not_confirmed's neighbours or opacity_hint, do not split the arguments. The helper
// has to stay defined up to this point, because X is replaced here and not where the list is
// written; afterwards it is undefined so that including files do not see it.
TENSIMO_MESSAGES(TENSIMO_MESSAGE_CONSTANT)
#undef TENSIMO_MESSAGE_CONSTANT
}  // namespace messages

// The same list with another helper: the name is ignored and only the text is kept, followed by a
// comma that separates the array's elements. The comma left after the last entry is allowed in a
// braced initializer. Each view takes its length from the literal at compile time and refers to
// the literal's own characters, so nothing is copied and the view never dangles. That length
// counts char units, not letters: encoded as UTF-8, "PRĄD" has four letters but a length of 5.
// Leading and trailing spaces count too, as in " do ", and belong to the text a translation is
// looked up by.
#define TENSIMO_MESSAGE_TEXT(name, text) std::string_view(text),
// The size is deduced from the list, so there is no count to keep in step when an entry is added.
// Elements stand in list order, starting with the text of layout_combined, but carry no names; an
// entry inserted in the middle shifts the index of all that follow, so an index should not be
// stored as an identifier. Texts that differ only by a prefix are separate elements: "WYJŚCIE ON"
// and " · WYJŚCIE ON" each need their own translation. Being inline, the array is one object
// shared by all the files that include this header, where a plain constexpr array would give each
// its own copy.
inline constexpr std::string_view every_message[] = {TENSIMO_MESSAGES(TENSIMO_MESSAGE_TEXT)};
#undef TENSIMO_MESSAGE_TEXT

}  // namespace tensimo

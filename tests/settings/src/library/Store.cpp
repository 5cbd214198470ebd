// A tree for the settings check (cmake/CheckSettings.cmake): both lines below make a settings object of their own.
void store()
{
    QSettings("Quintar", "Kestro").setValue("a", 1);
    QSettings settings;
}

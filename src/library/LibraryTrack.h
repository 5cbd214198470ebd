#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

struct TrackTags;

// The record of one audio file of the library: its identity (database id, persistent id, path), the texts and
// numbers of its tags, its tempo, the user's key, play count and rating, and when it was added and last changed.
// The track model holds one per row of library_tracks and is the only place that saves them; created without a
// parent and deleted by whoever made it.
//
// Marks: `changed` says the record holds values the track model has not written yet. The marking setters set it;
// setPersistentId, setKey, setCreationTime and setModificationTime do not, and neither does a tag read.
// claimedForAnalysis goes from false to true once, at the first claimForAnalysis().
//
// GUI thread: the record belongs to it like any QObject of the models. Tags are read elsewhere into a TrackTags value
// (readTrackTags) and applied here (applyTags); readMetadata does both at once on the calling thread.
class LibraryTrack : public QObject
{
    Q_OBJECT
  public:
    explicit LibraryTrack(QObject* parent = nullptr);
    ~LibraryTrack() override;

    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] QByteArray persistentId() const { return persistentId_; }
    [[nodiscard]] QString path() const { return path_; }
    [[nodiscard]] QString artist() const { return artist_; }
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString album() const { return album_; }
    [[nodiscard]] QString comment() const { return comment_; }
    [[nodiscard]] QString genre() const { return genre_; }
    [[nodiscard]] QString remixer() const { return remixer_; }
    [[nodiscard]] QString label() const { return label_; }
    [[nodiscard]] QString composer() const { return composer_; }
    [[nodiscard]] QString grouping() const { return grouping_; }
    [[nodiscard]] QImage coverImage() const { return coverImage_; }
    [[nodiscard]] int year() const { return year_; }
    [[nodiscard]] int trackNumber() const { return trackNumber_; }
    // Whole seconds.
    [[nodiscard]] int length() const { return length_; }
    // Beats per minute; 0 until a tempo was found.
    [[nodiscard]] double tempo() const { return tempo_; }
    // The track has been analysed (the library's mark): a tempo of 0 then says the analysis found no steady beat.
    // Read with the record; the mark is written by the analysis, never by the record's own statements.
    [[nodiscard]] bool isAnalysed() const { return analysed_; }
    void setAnalysed(bool analysed) { analysed_ = analysed; }
    [[nodiscard]] QString key() const { return key_; }
    [[nodiscard]] int playCount() const { return playCount_; }
    [[nodiscard]] int rating() const { return rating_; }
    [[nodiscard]] QDateTime creationTime() const { return creationTime_; }
    [[nodiscard]] QDateTime modificationTime() const { return modificationTime_; }
    [[nodiscard]] bool isChanged() const { return changed_; }

    // A negative id is ignored; otherwise sets it and marks the record changed.
    void setId(int id);
    // Does not mark changed.
    void setPersistentId(const QByteArray& persistentId);
    void setPath(const QString& path);
    void setArtist(const QString& artist);
    void setTitle(const QString& title);
    void setAlbum(const QString& album);
    void setComment(const QString& comment);
    void setGenre(const QString& genre);
    void setYear(int year);
    void setTrackNumber(int trackNumber);
    void setLength(int seconds);
    void setTempo(double tempo);
    // Does not mark changed.
    void setKey(const QString& key);
    // Negative values are ignored; otherwise set and mark changed.
    void setPlayCount(int playCount);
    void setRating(int rating);
    // Do not mark changed.
    void setCreationTime(const QDateTime& time);
    void setModificationTime(const QDateTime& time);
    void setChanged(bool changed);

    // The claim of the analysis hand-over: false at the first call on a record (which claims it), true at every later
    // one.
    [[nodiscard]] bool claimForAnalysis();

    // The length as minutes, ":" and two-digit seconds: 0 -> "0:00", 3725 -> "62:05" (no hours).
    [[nodiscard]] QString lengthText() const { return lengthText(length_); }
    // The same for any number of seconds.
    [[nodiscard]] static QString lengthText(int seconds);

    // The track-data file the analysis writes beside the track: the folder of the absolute path, the file name
    // without its last extension, and ".kestrodb", with native separators. Empty for an empty path.
    [[nodiscard]] QString trackDataFilePath() const;

    // Reads the file's tags on the calling thread and applies them (applyTags). An empty path does nothing and
    // emits nothing.
    void readMetadata();

    // Takes what the tag reader found: every field the reader has a value for (an empty text empties the field);
    // then an empty title becomes the file's name when the file exists; modificationTime becomes now; and
    // metadataChanged() is emitted. Never marks the record changed; id, persistent id, path, tempo, key, play count,
    // rating, creation time and cover image stay.
    void applyTags(const TrackTags& tags);

  signals:
    // After every tag read that was applied.
    void metadataChanged();

  private:
    void markChanged() { changed_ = true; }

    int id_ = -1;
    QByteArray persistentId_;
    QString path_;
    QString artist_;
    QString title_;
    QString album_;
    QString comment_;
    QString genre_;
    QString remixer_;
    QString label_;
    QString composer_;
    QString grouping_;
    QImage coverImage_;
    int year_ = 0;
    int trackNumber_ = 0;
    int length_ = 0;
    double tempo_ = 0.0;
    bool analysed_ = false;
    QString key_;
    int playCount_ = 0;
    int rating_ = 0;
    bool changed_ = false;
    bool claimedForAnalysis_ = false;
    QDateTime creationTime_;
    QDateTime modificationTime_;
};

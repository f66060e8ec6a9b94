/*
 * Pairs a file lock, which decides who owns a data folder, with a local socket, which carries a
 * later start's request to the owner. Both sides derive the socket name from the folder through
 * serverName, so claim() and askToRaise() meet without further configuration. The owner takes the
 * lock before it touches the socket and holds the descriptor until destruction.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "main_window.h"
#include "utils/log.h"

namespace {

const char kLockFile[] = "instance.lock";
const char kRaise[] = "raise\n";
// A request is one short line: anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(dataFolder) {}

SingleInstance::~SingleInstance() {
  // The server closes before the lock goes: once the lock is free, a new start may take the same
  // socket name.
  if (server_ != nullptr) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::serverName(const QString& dataFolder) {
  const QByteArray canonical = QFile::encodeName(QDir(dataFolder).absolutePath());
  // Hashing keeps the name at 35 characters however deep the folder lies, because Unix socket
  // paths have a short length limit.
  const QByteArray hash = QCryptographicHash::hash(canonical, QCryptographicHash::Sha1).toHex();
  return QStringLiteral("harmovanta-") + QString::fromLatin1(hash.left(24));
}

bool SingleInstance::claim() {
  QDir().mkpath(folder_);
  const QByteArray path = QFile::encodeName(QDir(folder_).filePath(QLatin1String(kLockFile)));
  // O_CLOEXEC keeps a program launched from this one from inheriting the descriptor, and the lock
  // with it.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    core2::write_error_log("SingleInstance::claim: cannot open %s", path.constData());
    return false;
  }
  // LOCK_NB makes a held lock fail at once instead of blocking the start-up.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  // The lock is ours, so a socket of that name is a dead program's.
  const QString name = serverName(folder_);
  // A leftover socket file would make listen() fail. Removing it before holding the lock could cut
  // off a running instance.
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    // Still the one instance: later starts find the lock and give up.
    core2::write_error_log("SingleInstance::claim: cannot listen on %s", name.toUtf8().constData());
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return true;
}

bool SingleInstance::askToRaise(int timeoutMs) {
  const QString name = serverName(folder_);
  QElapsedTimer clock;
  clock.start();
  // The running program may hold the lock but not listen yet.
  while (clock.elapsed() < timeoutMs) {
    // Each try uses a fresh socket. The clock is read only between tries, so the last one can
    // overrun timeoutMs a little.
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(200)) {
      socket.write(kRaise);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(50);
  }
  return false;
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxRequest) {
        socket->abort();
        return;
      }
      // readyRead may arrive with only part of the line; the bytes then stay buffered until the
      // newline comes.
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine(kMaxRequest);
      socket->disconnectFromServer();
      if (line == kRaise) Q_EMIT raiseRequested();
    });
  }
}

void raiseMainWindow() {
  MainWindow* window = MainWindow::existingInstance();
  if (window == nullptr) return;
  // Clears only the minimised bit, so a maximised window comes back maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

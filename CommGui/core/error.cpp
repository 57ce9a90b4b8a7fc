/*
 * Brings failures into one error type and puts them into words. asQuorvelError gives a caught
 * exception a kind, failureWords maps the kind to a fixed phrase, and describeFailure joins that
 * phrase with the message unless the message can stand alone.
 */
#include "error.h"

// Rethrows to find the type, since an exception_ptr cannot be inspected directly; failure must
// therefore not be null. The client's own errors keep their kind and message, while others become
// NotThePlatform, with "unknown error" for what is not a std::exception.
QuorvelError asQuorvelError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelError& e) {
        return e;
    } catch (const std::exception& e) {
        return QuorvelError(QuorvelError::Kind::NotThePlatform, e.what());
    } catch (...) {
        return QuorvelError(QuorvelError::Kind::NotThePlatform, "unknown error");
    }
}

const char* failureWords(QuorvelError::Kind kind) {
    using Kind = QuorvelError::Kind;
    // Has no default, so a compiler that checks enum switches can point out a kind added without
    // words. NotThePlatform breaks out to the last return, which also gives a value outside the
    // enum a phrase.
    switch (kind) {
        case Kind::Unreachable:
        case Kind::NoConnection:
            return "无法连接到平台，或连接中断";
        case Kind::TimedOut:
            return "平台在时限内没有回复";
        case Kind::Certificate:
            return "平台的证书不受信任";
        case Kind::Proxy:
            return "代理服务器无法连接，或拒绝了到平台的连接";
        case Kind::ProxyAuth:
            return "代理服务器要求用户名和密码";
        case Kind::Aborted:
            return "请求已中止";
        case Kind::NoCourses:
            return "未找到任何课程";
        case Kind::NoModules:
            return "没有获取到任何模块信息";
        case Kind::Refused:
            return "平台拒绝了请求";
        case Kind::NoRecords:
            return "file.json 中没有可用的记录";
        case Kind::RecordsUnreadable:
            return "file.json 无法读取";
        case Kind::SaveFailed:
            return "文件无法写入";
        case Kind::RunningElsewhere:
            return "另一个进程正在发布";
        case Kind::FileUnreadable:
            return "文件无法读取";
        case Kind::StoreFailed:
            return "系统密码库不可用";
        case Kind::StoreTimedOut:
            return "系统密码库没有响应";
        case Kind::NotThePlatform:
            break;
    }
    return "收到的回复不是平台的回复";
}

std::string describeFailure(const QuorvelError& error) {
    using Kind = QuorvelError::Kind;
    // The kinds listed here have messages that already read as full sentences. Others get the
    // phrase in front: SaveFailed with "disk full" gives "文件无法写入（disk full）".
    switch (error.kind()) {
        case Kind::NoCourses:
        case Kind::NoModules:
        case Kind::RunningElsewhere:
        case Kind::Refused:
            return error.what();
        default:
            return std::string(failureWords(error.kind())) + "（" + error.what() + "）";
    }
}
